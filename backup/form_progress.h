#pragma once
// The readout dialog: asks the instrument for every constant of a backup, one name at a time,
// and has the backup files written when the last value is in. Each name's query goes out with
// "*IDN?" behind it; a name without its answer 3000 ms after its query is "Not Available", and
// the next query waits until the line has been quiet for as long again, so that a late answer
// still fills its name and never lands on the next one. While it exists it holds the port's
// receive and error handlers.

#include "backup/backup_writer.h"
#include "backup/device_files.h"
#include "backup/owed_answers.h"
#include "serial/va_comm.h"
#include "support/line_framer.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <optional>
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
    // The readout stopped because the instrument does not identify as the one the window shows.
    bool OtherInstrument() const { return FOtherInstrument; }
    // Values stored as "Not Available": no answer came in time, or none known to be theirs.
    int NotAvailableCount() const { return FNotAvailable; }
    // An answer that comes later than this after its query may find its name given up and the
    // line quiet: it cannot be placed.
    int AnswerBoundMs() const { return 2 * Timer_WatchDog.interval(); }

    std::unique_ptr<Ui::TForm_Progress> ui;
    // Single shot: its interval is each name's time for its answer, whatever bytes arrive; the
    // line must then be quiet for as long before the next query, and a window ends at the latest
    // three intervals after its query.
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
    enum class Window { None, Check, Name };

    void FormCreate();
    void FormClose();
    void FormKeyPress(char key);
    // "*IDN?" alone: at the start, and when a name's window showed another identification.
    void SendCheck();
    void SendQuery();
    void OpenWindow(Window kind);
    void PortRxBuf(TVaComm* sender, const char* data, int count);
    void LineOfWindow(const std::optional<std::string>& line);
    void ArmQuietWait();
    void CloseWindow();
    void NextWindow();
    // The current name's value: stores it and moves on to the next name.
    void Decide(const std::string& value);
    void StopForOtherInstrument();
    // Cancel while no value is waited for: the readout ends now.
    void EndOnCancel();
    void IgnorePortError(TVaComm* sender, int errors);
    // False when it was the last value.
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
    LineFramer Reply;
    BackupValues Values;
    bool CancelRequested = false;

    OwedAnswers FOwed;
    // Runs from the watchdog's end until the line has been quiet for one interval.
    QTimer FQuietWait;
    Window FWindow = Window::None;
    QElapsedTimer FWindowClock;
    // The window's time for its answer is over: it waits for a quiet line.
    bool FQuiet = false;
    // The name of the window, and whether its value is stored.
    int FWindowSet = 0;
    int FWindowName = 0;
    bool FDecided = false;
    // A line was under way when the window opened: it is no line of this window.
    bool FSkipLine = false;
    // The lone line of a name's window that lacked the marker's answer, until a check confirms
    // the instrument.
    std::optional<std::string> FUnconfirmed;
    // Every name has its value: what the last window fills is still taken, then the files go.
    bool FAllDecided = false;

    // The last set is complete: the files are being written.
    bool FReadoutComplete = false;
    bool FEnded = false;
    bool FHandlersRestored = false;
    // The port could not be opened: Cancel ends the dialog at once.
    bool FPortUnavailable = false;
    bool FLineLost = false;
    bool FOtherInstrument = false;
    int FNotAvailable = 0;
    BackupFiles FFilesWritten;
};
