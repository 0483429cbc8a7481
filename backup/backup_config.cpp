// The main window's Backup Config button: folder, names, readout, archive and log lines.

#include "app/form_quorlink.h"
#include "app/message_box.h"
#include "app/quorlink_application.h"
#include "backup/backup_archive.h"
#include "backup/backup_folder.h"
#include "backup/backup_plan.h"
#include "backup/form_progress.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTextCursor>

#include <sys/stat.h>
#include <unistd.h>

namespace {

StampTime Now() {
    const QDateTime now = QDateTime::currentDateTime();
    return {now.date().year(), now.date().month(), now.date().day(), now.time().hour(),
            now.time().minute()};
}

QString Local(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes);
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A partial archive beside a complete one of the same backup is out of date; true when one was
// removed.
bool RemoveStalePartialArchive(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::unlink(path.c_str()) == 0;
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
    if (!Allows(UserAction::Backup))
        return;
    SetState(WindowState::ReadingOut);
    const auto idle = qScopeGuard([this] { SetState(WindowState::Idle); });
    // The readout takes the port and leaves it open: a close still due would pull it away.
    Port.AutoCloseTimer().stop();
    DEVICE_FILES files;
    const StampTime clicked = Now();

    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Backup folder"), QDir::currentPath(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    const BackupRequest request{
        Serial.DeviceType, QFile::encodeName(QDir::cleanPath(folder)).toStdString(),
        ui->Label_SerNum_1->text().toLatin1().toStdString(), clicked, Identification.FirmwareVersion()};

    if (!FillDeviceFiles(request, files)) {
        ShowMessageBox(this, QMessageBox::Warning, QStringLiteral("Unknown device type"));
        return;
    }
    // Asked now rather than learnt when a readout of over an hour ends.
    if (const std::string error = FolderWriteError(request.folder); !error.empty()) {
        ShowMessageBox(this, QMessageBox::Warning,
                       "No backup file can be written into the folder \"" + Local(request.folder) +
                           "\": " + Local(error) + ".");
        return;
    }
    files.IdentificationLine = Identification.IdentificationLine();

    int result = TForm_Progress::mrCancel;
    BackupFiles backupFiles;
    bool lineLost = false;
    bool otherInstrument = false;
    int notAvailable = 0;
    int answerBoundMs = 0;
    {
        TForm_Progress readout(this, files, Port.Comm());
        result = readout.ShowModal();
        backupFiles = readout.FilesWritten();
        lineLost = readout.LineLost();
        otherInstrument = readout.OtherInstrument();
        notAvailable = readout.NotAvailableCount();
        answerBoundMs = readout.AnswerBoundMs();
    }
    // The readout leaves the port open; the window follows, so that the next identification or
    // port change closes it as usual.
    Port.FollowComponent();
    if (Port.IsOpen())
        ShowPortState(" opened", PortOpenImage);

    if (lineLost) {
        AppendLogLine(QStringLiteral(
            ">Configuration parameters readout aborted: the device is not connected any more.<"));
        return;
    }
    if (otherInstrument) {
        AppendLogLine(QStringLiteral(">Configuration parameters readout stopped: the instrument "
                                     "on the line is not the one identified.<"));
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
                                     "time, or none known to be theirs (an answer more than %3 s "
                                     "after its query cannot be placed).<")
                          .arg(notAvailable)
                          .arg(TotalNames(files))
                          .arg(answerBoundMs / 1000.0));

    // The archive holds the bytes this backup wrote, not what the paths hold now, and only the
    // files that were written: an older file of the same name is not this instrument's state.
    std::vector<ArchiveMember> archived;
    QStringList missing;
    for (int s = 0; s < files.SetCount; ++s) {
        const std::string name = FileNameOf(files.FilePath[s]);
        if (backupFiles.written[s])
            archived.push_back({name, backupFiles.text[s]});
        else
            missing << Local(name);
    }
    if (!missing.isEmpty())
        AppendLogLine(">Not written, so not in the archive: " + missing.join(", ") + ".<");

    // An older archive of the same name is the last good backup: no partial one replaces it.
    const bool partial = !missing.isEmpty() || notAvailable > 0;
    const QString archivePath = Local(ArchivePath(request));
    const QFileInfo older(archivePath);
    const bool olderKept = partial && (older.exists() || older.isSymLink());
    if (archived.empty()) {
        AppendLogLine(olderKept ? ">No backup file was written; the older zip archive \"" +
                                      archivePath + "\" is kept as it was.<"
                                : QStringLiteral(">No backup file was written, so there is no "
                                                 "zip archive.<"));
        return;
    }
    const std::string target = partial ? PartialArchivePath(request) : ArchivePath(request);
    try {
        WriteBackupArchive(target, archived);
    } catch (const EBackupArchiveError& error) {
        ShowExceptionMessage(this, error.what());
        return;
    }
    if (!partial) {
        AppendLogLine(">Zip archive \"" + archivePath + "\" successfully created.<");
        if (RemoveStalePartialArchive(PartialArchivePath(request)))
            AppendLogLine(">The older partial archive \"" + Local(PartialArchivePath(request)) +
                          "\" is removed.<");
        return;
    }
    AppendLogLine(">Zip archive of the partial backup \"" + Local(target) + "\" created.<");
    if (olderKept)
        AppendLogLine(">The older zip archive \"" + archivePath + "\" is kept as it was.<");
}
