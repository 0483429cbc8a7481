#pragma once
// One backup of the identified instrument's constants: the port opened for it under its run
// lock, the readout dialog over the identification line, the backup files and their archive,
// and the port closed again when the readout opened it. It shows its own dialog and boxes only
// and tells the window what happened through its signals.

#include "backup/backup_plan.h"
#include "backup/backup_writer.h"
#include "backup/device_files.h"

#include <QObject>
#include <QString>

#include <memory>
#include <string>

class QWidget;
class TForm_Progress;
class TPortAccess;

class TReadout : public QObject {
    Q_OBJECT
public:
    // The readout's dialog and boxes are modal to dialogOwner and centred on it.
    TReadout(TPortAccess& port, QWidget* dialogOwner);
    ~TReadout() override;

    // Reads every constant that the request's device kind and firmware version have from the
    // instrument that answered "*IDN?" with identificationLine. Finished follows in every case,
    // at once when nothing can be read.
    void Start(const BackupRequest& request, std::string identificationLine);

signals:
    // Plain text, framed by ">" and "<".
    void LogLine(const QString& line);
    // complete: every value was read and the archive of the whole backup is written.
    void Finished(bool complete);

private:
    void ReadoutEnded(int result);
    // The archive of the files written, or of the partial backup; true for a complete one.
    bool WriteArchive(const BackupFiles& written, int notAvailable);

    TPortAccess& FPort;
    QWidget* FDialogOwner;
    BackupRequest FRequest{};
    DEVICE_FILES FFiles;
    // Kept until the next readout: the dialog reads FFiles to its end.
    std::unique_ptr<TForm_Progress> FDialog;
};
