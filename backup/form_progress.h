#pragma once
// The readout dialog: asks the instrument for every constant of a backup, one query at a time,
// each answer up to its CR LF under a 3000 ms watchdog, and has the backup files written when
// the last answer is in. While it exists it holds the port's receive and error handlers.

#include "backup/backup_writer.h"
#include "backup/device_files.h"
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
    // The sets whose files the end of the readout wrote completely.
    const WrittenSets& FilesWritten() const { return FFilesWritten; }
    // The readout ended because the device went away (adapter pulled, line hung up).
    bool LineLost() const { return FLineLost; }
    // Values stored as "Not Available" because no answer came in time.
    int NotAvailableCount() const { return FNotAvailable; }

    std::unique_ptr<Ui::TForm_Progress> ui;
    QTimer Timer_WatchDog;
    // After the watchdog has given a name up: what arrives meanwhile is that name's late answer
    // and is dropped; the next query goes out when this runs out.
    QTimer Timer_LateAnswer;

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

    // The last set is complete: the files are being written.
    bool FReadoutComplete = false;
    bool FEnded = false;
    bool FHandlersRestored = false;
    // The port could not be opened: Cancel ends the dialog at once.
    bool FPortUnavailable = false;
    bool FLineLost = false;
    int FNotAvailable = 0;
    WrittenSets FFilesWritten{};
};
