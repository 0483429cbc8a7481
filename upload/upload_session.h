#pragma once
// One upload of firmware to an instrument: the package, the reset ("*RST"), the switch of the
// line to the loader's and back, the YMODEM transfer and its outcome. The same object serves the
// window and an unattended run. It knows the port only through TPortAccess and touches no
// widget: it tells what happens through its signals and asks through TUploadQuestions.

#include "serial/line_settings.h"
#include "serial/port_access.h"
#include "serial/va_comm.h"
#include "upload/upload_file_paths.h"
#include "upload/ymodem/va_ymodem.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <string>

// Where the upload is; the window maps each to a state of its own.
enum class TUploadPhase {
    // Nothing under way; also the end of a Start that got no upload under way.
    Idle,
    // "*RST" goes out and the line switches to the loader's settings.
    Resetting,
    // The transfer waits for the loader to ask for the image; Stop is taken.
    Transferring,
    // The image goes out; only the transfer's own end stops it.
    SendingImage,
    // Stop or an error: the transfer's cancel is under way.
    Stopping,
    // The image arrived (interactive run): the new firmware starts.
    ImageArrived,
};

// The boxes an upload shows; the view gives each its look.
enum class TUploadBox {
    // A package or a port that cannot be used: an error box with OK.
    Error,
    // "File does not exist!", "Run.exe does not exist !": a question box with Cancel.
    PackageContent,
    // The transfer's error: an error box with Abort; the transfer waits meanwhile.
    TransferError,
};

// What the upload must ask of whoever shows it; tests answer instead of a user.
class TUploadQuestions {
public:
    virtual ~TUploadQuestions() = default;
    // Yes (true) or No to the question about a file of unknown type.
    virtual bool ConfirmUpload(const QString& question) = 0;
    virtual void ShowBox(TUploadBox box, const QString& text) = 0;
};

// A package's name that Start takes for the device kind shown ("rs_fw..." or "sg_fw..." zip).
bool IsValidPackageName(const QString& fileName, const QString& deviceText);

class TUpload : public QObject {
    Q_OBJECT
public:
    TUpload(TPortAccess& port, TUploadQuestions& questions, QObject* parent = nullptr);
    ~TUpload() override;

    // An unattended run: a reset that cannot be written ends the upload, a stop signal pending
    // starts none, and the end is told as the run's outcome instead of starting the new
    // firmware's identification.
    void SetUnattended(bool unattended) { FUnattended = unattended; }

    // upload/package_preparation.cpp
    // The image path to send ("run.exe" in the port's unpack folder for a package, the file
    // itself otherwise); empty when the package cannot be used, after its box.
    std::string PreparePackage(const std::string& path);
    // The firmware paths remembered per device kind for this run.
    SUploadFilePaths& FilePaths() { return UploadFilePaths; }

    // upload/upload_session.cpp
    // Start: the file named is checked and prepared, the instrument reset and the transfer
    // started. A Start that got no upload under way ends in the Idle phase or leaves it.
    void Start(const QString& fileName);
    // Stop while the reset or the wait for the loader is under way: the transfer is cancelled.
    void Stop();
    // Writes the command and CR LF; shows nothing.
    bool WriteCommand(const std::string& command);
    // The port's own line as it is now, to be put back after the transfer.
    void RememberPortLine();
    const LineSettings& SavedLine() const { return SavedLineSettings; }
    // The reset watchdog and the count-down from now on.
    void ArmResetWatchdog();
    std::uint32_t StartTick() const { return FStartTick; }
    // Bytes came from the instrument: the wait after the reset is over.
    void StopResetWait();
    // An identification completed: a transfer not yet started does not start.
    void CancelPendingTransfer() { UploadPending = false; }

    // The transfer has the port, or is still sending its cancel.
    bool TransferActive() const { return VaYModem.IsActive(); }
    // A transfer or the wait for the loader is under way.
    bool UnderWay() const { return VaYModem.IsActive() || Timer_ResetTimeout.isActive(); }
    // The line went away: a transfer ends now; true when there was one. deviceGone: the device
    // itself went away, rather than reading it failed.
    bool LineLost(bool deviceGone);
    // Nothing more starts, and no step that is due runs.
    void Halt();
    // The window closes: the transfer's cancel goes out first, then closeAfterTransfer.
    void CancelForClose();
    bool ClosingAfterTransfer() const { return CloseAfterTransfer; }
    // The end of a run: a transfer sends its cancel (true), or the wait for the loader ends.
    bool CancelForRunEnd();
    // The process ends now: a transfer under way is cancelled at once, without the event loop.
    void AbandonTransfer();

    // upload/upload_transfer.cpp: the transfer's events and the timers.
    void VaYModemFileInfo(const QString& name, int size);
    void VaYModemPacketEvent(int packet, int byteCount);
    void VaYModemError(int errorCode, int errorCount);
    void VaYModemTransferEnd(int exitCode);
    void Timer_TransferEndTimer();
    void Timer_ResetTimeoutTimer();
    void Timer_ResetTimer();

    QTimer Timer_ResetTimeout;
    QTimer Timer_Reset;
    QTimer Timer_TransferEnd;
    TVaYModem VaYModem;

signals:
    void phaseChanged(TUploadPhase phase);
    // The status line's text; empty clears it.
    void messageShown(const QString& text);
    // The port's line as shown: the loader's 57600, or the port's own.
    void lineShown(bool loaderLine);
    // Nothing under way: no progress, no message, the port shown closed.
    void idleShown();
    // The progress bar's range, and each step of it.
    void progressStarted(int size);
    void progressShown(int byteCount, int size);
    void logCleared();
    void logLine(const QString& line);
    // Whether Start may take the file chosen.
    void fileAccepted(bool accepted);
    // A package's read-me texts: the details button, and the text for the log (none: the log
    // collapses).
    void packageTexts(bool detailsButton, bool textShown, const QString& text);
    void closeAfterTransfer();

    // The outcome: a failure with its exit code and cause, the proof that the image arrived, the
    // line lost under a transfer (the proof may still override it), the end of an unattended
    // upload.
    void failed(std::int32_t exitCode, const std::string& cause);
    void imageArrived();
    void lineLostInTransfer(const std::string& cause);
    void finished();
    // For the run's report: the reset went out, the transfer began and ended (progressShown
    // tells the bytes accepted).
    void resetSent();
    void transferStarted(const std::string& image);
    void transferEnded();

private:
    void SetPhase(TUploadPhase phase);
    // True, with the reason shown, when the file cannot be sent.
    bool RefuseFirmwareFile(const std::string& path);
    void PreparePortForTransfer();
    // ownLine: reopens at the port's own line settings (SavedLineSettings), not the loader's.
    void RestorePortAfterTransfer(bool ownLine = false);
    // A transfer that will not run: its file list emptied, the receive handler attached again.
    void ReleaseTransferPort();
    // A log line in an interactive run; standard error and the run's end in an unattended one.
    void ReportTransferFailure(int exitCode);
    // No transfer follows the reset: the port closed at its own settings, idle with the message.
    void ReturnToIdleAfterReset(const QString& message);

    TPortAccess& FPort;
    TUploadQuestions& FQuestions;
    bool FUnattended = false;
    TUploadPhase FPhase = TUploadPhase::Idle;
    int FImageSize = 0;
    SUploadFilePaths UploadFilePaths;
    // Set only inside Start, from the reset to the transfer's start.
    bool UploadPending = false;
    // The port's line settings before the upload switched it to the loader's.
    LineSettings SavedLineSettings;
    std::uint32_t FStartTick = 0;
    // The port's receive handler, held aside while the transfer has the port.
    TVaComm::TVaRxBufEvent SavedRxHandler;
    // The window was closed during a transfer: it closes once the transfer's cancel is out.
    bool CloseAfterTransfer = false;
};
