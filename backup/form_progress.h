#pragma once
// The readout dialog: asks the instrument for every constant of a backup, one query at a time,
// each answer up to its CR LF under a 3000 ms watchdog, and has the backup files written when
// the last answer is in. While it exists it holds the port's receive and error handlers.

#include "backup/backup_writer.h"
#include "backup/device_files.h"
#include "backup/owed_answers.h"
#include "serial/va_comm.h"

#include <QDialog>
#include <QTimer>

#include <memory>
#include <string>

namespace Ui {
class TForm_Progress;
}

class TForm_Progress : public QDialog {
    Q_OBJECT
public:
    // Results of ShowModal.
    static constexpr int mrOk = QDialog::Accepted;
    static constexpr int mrCancel = QDialog::Rejected;

    TForm_Progress(QWidget* owner, const DEVICE_FILES& deviceFiles, TVaComm& serialPort);
    ~TForm_Progress() override;

    int ShowModal() { return exec(); }
    // The files the end of the readout wrote, as written.
    const BackupFiles& FilesWritten() const { return FFilesWritten; }
    // The readout ended because the device went away (adapter pulled, line hung up).
    bool LineLost() const { return FLineLost; }
    // Values stored as "Not Available": no answer came in time, or none known to be theirs.
    int NotAvailableCount() const { return FNotAvailable; }

    std::unique_ptr<Ui::TForm_Progress> ui;
    QTimer Timer_WatchDog;

public slots:
    void BitBtn_CancelClick();
    void Timer_WatchDogTimer();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Every end, OK or cancel, passes here.
    void done(int result) override;

private:
    void FormCreate();
    void FormClose();
    void FormKeyPress(char key);
    void SendQuery();
    void PortRxBuf(TVaComm* sender, const char* data, int count);
    // Hands every complete line in Reply to FOwed and acts on its verdict.
    void TakeLines();
    // Reply without a line end: beyond the bound the line is dropped up to its line end.
    void BoundReply();
    void StoreNotAvailable();
    // The current name's value is decided: store it and go on.
    void Decided(const std::string& value);
    void IgnorePortError(TVaComm* sender, int errors);
    // False when it was the last value: the files are written and the dialog ends.
    bool StoreValue(const std::string& answer);
    // Moves past sets without names; false when none is left.
    bool SkipEmptySets();
    void WriteFilesAndClose();

    TVaComm& SerialPort;
    const DEVICE_FILES& DeviceFiles;
    TVaComm::TVaRxBufEvent PrevRxBuf;
    TVaComm::TVaCommErrorEvent PrevError;
    int SetIndex = 0;
    int NameIndex = 0;
    std::string Reply;
    BackupValues Values;
    bool CancelRequested = false;

    OwedAnswers FOwed;
    // The line under way is over-long and dropped up to its line end.
    bool FSkippingLine = false;

    // The last set is complete: the files are being written.
    bool FReadoutComplete = false;
    bool FEnded = false;
    bool FHandlersRestored = false;
    // The port could not be opened: Cancel ends the dialog at once.
    bool FPortUnavailable = false;
    bool FLineLost = false;
    int FNotAvailable = 0;
    BackupFiles FFilesWritten;
};
