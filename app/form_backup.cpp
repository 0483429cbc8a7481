// The main window's Backup Config button: the folder is asked here, the readout object does the
// rest and reports in the log.

#include "app/form_quorlink.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>

namespace {

// Local date and time to the minute, used as the backup's stamp.
StampTime Now() {
    const QDateTime now = QDateTime::currentDateTime();
    return {now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
            now.time().minute()};
}

} // namespace

void TForm_Quorlink::ConnectBackupHandlers() {
    connect(ui->AdvGlowButton_BackupConfig, &QAbstractButton::clicked, this,
            &TForm_Quorlink::AdvGlowButton_BackupConfigClick);
    connect(&Readout, &TReadout::LogLine, this, &TForm_Quorlink::AppendLogLine);
    // Whichever way the readout ends, its Finished signal returns the window to Idle; its log
    // lines go to AppendLogLine.
    connect(&Readout, &TReadout::Finished, this, [this] { SetState(WindowState::Idle); });
}

void TForm_Quorlink::AdvGlowButton_BackupConfigClick() {
    if (!Allows(UserAction::Backup))
        return;
    // The window enters ReadingOut before the folder dialog opens, so the controls follow that
    // state while the dialog waits. Cancelling the dialog returns to Idle.
    SetState(WindowState::ReadingOut);
    // The stamp is the time of the click, taken before the dialog waits for the user.
    const StampTime clicked = Now();
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Backup folder"), QDir::currentPath(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) {
        SetState(WindowState::Idle);
        return;
    }
    // The folder is cleaned and encoded as local file-name bytes, and the shown serial number is
    // passed as Latin-1. The firmware version and identification line come from the last
    // identification.
    Readout.Start({Serial.DeviceType, QFile::encodeName(QDir::cleanPath(folder)).toStdString(),
                   ui->Label_SerNum_1->text().toLatin1().toStdString(), clicked, Identification.FirmwareVersion()},
                  Identification.IdentificationLine());
}
