#include "backup/readout_session.h"

#include "app/message_box.h"
#include "app/quorlink_application.h"
#include "backup/backup_archive.h"
#include "backup/backup_folder.h"
#include "backup/form_progress.h"
#include "serial/port_access.h"

#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace {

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

TReadout::TReadout(TPortAccess& port, QWidget* dialogOwner)
    : FPort(port), FDialogOwner(dialogOwner) {}

TReadout::~TReadout() = default;

void TReadout::Start(const BackupRequest& request, std::string identificationLine) {
    FDialog.reset();
    FRequest = request;
    FFiles = DEVICE_FILES{};
    if (!FillDeviceFiles(FRequest, FFiles)) {
        ShowMessageBox(FDialogOwner, QMessageBox::Warning, QStringLiteral("Unknown device type"));
        emit Finished(false);
        return;
    }
    // Asked now rather than learnt when a readout of over an hour ends.
    if (const std::string error = FolderWriteError(FRequest.folder); !error.empty()) {
        ShowMessageBox(FDialogOwner, QMessageBox::Warning,
                       "No backup file can be written into the folder \"" + Local(FRequest.folder) +
                           "\": " + Local(error) + ".");
        emit Finished(false);
        return;
    }
    FFiles.IdentificationLine = std::move(identificationLine);

    // A close of the port still due would pull it away from the readout, which closes it at its
    // own end instead.
    FPort.TakeOverPendingClose();
    if (!FPort.IsOpen() && !FPort.OpenForActivity()) {
        // The port says why (another run holds it, the device is missing).
        emit LogLine(QStringLiteral(
            ">Configuration parameters readout aborted: the port could not be opened.<"));
        emit Finished(false);
        return;
    }
    FDialog = std::make_unique<TForm_Progress>(FDialogOwner, FFiles, FPort.Comm());
    connect(FDialog.get(), &QDialog::finished, this, &TReadout::ReadoutEnded);
    FDialog->setWindowModality(Qt::ApplicationModal);
    FDialog->show();
}

void TReadout::ReadoutEnded(int result) {
    const TForm_Progress& readout = *FDialog;
    // A port that the readout opened closes again, so that its run lock is given up. A device
    // that went away is the port's to handle: the dialog passes that error on to it.
    if (!readout.LineLost() && FPort.IsOpen() && FPort.OpenedForActivity())
        FPort.CloseSoon();
    if (readout.LineLost()) {
        emit LogLine(QStringLiteral(
            ">Configuration parameters readout aborted: the device is not connected any more.<"));
        emit Finished(false);
        return;
    }
    if (readout.OtherInstrument()) {
        emit LogLine(QStringLiteral(">Configuration parameters readout stopped: the instrument "
                                    "on the line is not the one identified.<"));
        emit Finished(false);
        return;
    }
    if (result != TForm_Progress::mrOk) {
        emit LogLine(QStringLiteral(">Configuration parameters readout aborted by user.<"));
        emit Finished(false);
        return;
    }
    emit LogLine(QStringLiteral(">Configuration files successfully downloaded.<"));
    const int notAvailable = readout.NotAvailableCount();
    // A readout of an instrument that stopped answering would otherwise pass for a good one.
    if (notAvailable > 0)
        emit LogLine(QStringLiteral(">%1 of %2 values are \"Not Available\": no answer came in "
                                    "time, or none known to be theirs (an answer more than %3 s "
                                    "after its query cannot be placed).<")
                         .arg(notAvailable)
                         .arg(TotalNames(FFiles))
                         .arg(readout.AnswerBoundMs() / 1000.0));
    emit Finished(WriteArchive(readout.FilesWritten(), notAvailable));
}

bool TReadout::WriteArchive(const BackupFiles& written, int notAvailable) {
    // The archive holds the bytes this backup wrote, not what the paths hold now, and only the
    // files that were written: an older file of the same name is not this instrument's state.
    std::vector<ArchiveMember> archived;
    QStringList missing;
    for (int s = 0; s < FFiles.SetCount; ++s) {
        const std::string name = FileNameOf(FFiles.FilePath[s]);
        if (written.written[s])
            archived.push_back({name, written.text[s]});
        else
            missing << Local(name);
    }
    if (!missing.isEmpty())
        emit LogLine(">Not written, so not in the archive: " + missing.join(", ") + ".<");

    // An older archive of the same name is the last good backup: no partial one replaces it.
    const bool partial = !missing.isEmpty() || notAvailable > 0;
    const QString archivePath = Local(ArchivePath(FRequest));
    const QFileInfo older(archivePath);
    const bool olderKept = partial && (older.exists() || older.isSymLink());
    if (archived.empty()) {
        emit LogLine(olderKept ? ">No backup file was written; the older zip archive \"" +
                                     archivePath + "\" is kept as it was.<"
                               : QStringLiteral(">No backup file was written, so there is no "
                                                "zip archive.<"));
        return false;
    }
    const std::string target = partial ? PartialArchivePath(FRequest) : ArchivePath(FRequest);
    try {
        WriteBackupArchive(target, archived);
    } catch (const EBackupArchiveError& error) {
        ShowExceptionMessage(FDialogOwner, error.what());
        return false;
    }
    if (!partial) {
        emit LogLine(">Zip archive \"" + archivePath + "\" successfully created.<");
        if (RemoveStalePartialArchive(PartialArchivePath(FRequest)))
            emit LogLine(">The older partial archive \"" + Local(PartialArchivePath(FRequest)) +
                         "\" is removed.<");
        return true;
    }
    emit LogLine(">Zip archive of the partial backup \"" + Local(target) + "\" created.<");
    if (olderKept)
        emit LogLine(">The older zip archive \"" + archivePath + "\" is kept as it was.<");
    return false;
}
