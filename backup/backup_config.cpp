// The main window's Backup Config button: folder, names, readout, archive and log lines.

#include "app/form_quorlink.h"
#include "app/message_box.h"
#include "app/quorlink_application.h"
#include "backup/backup_archive.h"
#include "backup/backup_plan.h"
#include "backup/form_progress.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTextCursor>

namespace {

StampTime Now() {
    const QDateTime now = QDateTime::currentDateTime();
    return {now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
            now.time().minute()};
}

QString Local(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes);
}

QString FileNameOf(const std::string& path) {
    return QFileInfo(Local(path)).fileName();
}

} // namespace

void TForm_Quorlink::ConnectBackupHandlers() {
    connect(ui->AdvGlowButton_BackupConfig, &QAbstractButton::clicked, this,
            &TForm_Quorlink::AdvGlowButton_BackupConfigClick);
}

void TForm_Quorlink::AppendLogLine(const QString& line) {
    QTextCursor cursor(ui->RichEdit_InfoRS232->document());
    cursor.movePosition(QTextCursor::End);
    if (!ui->RichEdit_InfoRS232->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
}

void TForm_Quorlink::AdvGlowButton_BackupConfigClick() {
    DEVICE_FILES files;
    const StampTime clicked = Now();

    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Backup folder"), QDir::currentPath(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    const BackupRequest request{
        Serial.DeviceType, QFile::encodeName(QDir::cleanPath(folder)).toStdString(),
        ui->Label_SerNum_1->text().toLatin1().toStdString(), clicked, FirmwareVersion};

    if (!FillDeviceFiles(request, files)) {
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Unknown device type"));
        return;
    }

    int result = TForm_Progress::mrCancel;
    WrittenSets written{};
    bool lineLost = false;
    int notAvailable = 0;
    {
        TForm_Progress readout(this, files, VaComm);
        result = readout.ShowModal();
        written = readout.FilesWritten();
        lineLost = readout.LineLost();
        notAvailable = readout.NotAvailableCount();
    }
    // The readout leaves the port open; the window follows, so that the next identification or
    // port change closes it as usual.
    PortOpen = VaComm.Active();
    if (PortOpen)
        ShowPortState(" opened", PortOpenImage);

    if (lineLost) {
        AppendLogLine(QStringLiteral(
            ">Configuration parameters readout aborted: the device is not connected any more.<"));
        return;
    }
    if (result != TForm_Progress::mrOk) {
        AppendLogLine(QStringLiteral(">Configuration parameters readout aborted by user.<"));
        return;
    }
    AppendLogLine(QStringLiteral(">Configuration files successfully downloaded.<"));
    // A readout of an instrument that stopped answering would otherwise pass for a good one.
    if (notAvailable > 0)
        AppendLogLine(QStringLiteral(">%1 of %2 values are \"Not Available\": no answer came in "
                                     "time.<")
                          .arg(notAvailable)
                          .arg(TotalNames(files)));

    // Only what this backup wrote goes into the archive: an older file of the same name is not
    // this instrument's state now.
    std::vector<std::string> archived;
    QStringList missing;
    for (int s = 0; s < files.SetCount; ++s) {
        if (written[s])
            archived.push_back(files.FilePath[s]);
        else
            missing << FileNameOf(files.FilePath[s]);
    }
    if (!missing.isEmpty())
        AppendLogLine(">Not written, so not in the archive: " + missing.join(", ") + ".<");

    const std::string archivePath = ArchivePath(request);
    // An older archive of the same name is the last good backup: nothing replaces it.
    if (archived.empty()) {
        const QFileInfo older(Local(archivePath));
        if (older.exists() || older.isSymLink())
            AppendLogLine(">No backup file was written; the older zip archive \"" +
                          Local(archivePath) + "\" is kept as it was.<");
        else
            AppendLogLine(
                QStringLiteral(">No backup file was written, so there is no zip archive.<"));
        return;
    }
    try {
        WriteBackupArchive(archivePath, archived);
    } catch (const EBackupArchiveError& error) {
        ShowExceptionMessage(this, error.what());
        return;
    }
    AppendLogLine(">Zip archive \"" + Local(archivePath) + "\" successfully created.<");
}
