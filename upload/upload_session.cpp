// Start and Stop: the instrument's reset, the switch of the line to the loader's settings and the
// hand-over of the port to the YMODEM component.

#include "upload/upload_session.h"

#include "app/startup_exit_codes.h"
#include "app/termination_signal.h"
#include "support/ascii_case_qt.h"
#include "support/tick_count.h"
#include "upload/firmware_file.h"
#include "upload/run_outcome.h"
#include "upload/upload_exit_codes.h"

#include <QFile>
#include <QThread>

#include <exception>
#include <stdexcept>

namespace {

constexpr int kCommandDelayMs = 50;
constexpr int kCancelDelayMs = 100;
constexpr int kCloseDelayMs = 100;
// Before the handler goes back; the reopen waits its own 200 ms after the close as well.
constexpr int kRestoreDelayMs = 100;
constexpr int kYModemTimeoutMs = 30000;

// The loader's line: 57600 baud, 8 data bits, no parity, 1 stop bit.
constexpr LineSettings kLoaderLine{br57600, db8, paNone, sb1};

} // namespace

TUpload::TUpload(TPortAccess& port, TUploadQuestions& questions, QObject* parent)
    : QObject(parent), FPort(port), FQuestions(questions) {
    Timer_ResetTimeout.setObjectName(QStringLiteral("Timer_ResetTimeout"));
    Timer_ResetTimeout.setInterval(30000);
    Timer_Reset.setObjectName(QStringLiteral("Timer_Reset"));
    Timer_Reset.setInterval(1000);
    Timer_TransferEnd.setObjectName(QStringLiteral("Timer_TransferEnd"));
    Timer_TransferEnd.setInterval(500);
    connect(&Timer_ResetTimeout, &QTimer::timeout, this, &TUpload::Timer_ResetTimeoutTimer);
    connect(&Timer_Reset, &QTimer::timeout, this, &TUpload::Timer_ResetTimer);
    connect(&Timer_TransferEnd, &QTimer::timeout, this, &TUpload::Timer_TransferEndTimer);

    VaYModem.SetComm(&FPort.Comm());
    VaYModem.SetMode(tmUpload);
    VaYModem.SetProtocol(YModem);
    VaYModem.SetTimeout(kYModemTimeoutMs);
    VaYModem.SetOnTransferEnd([this](QObject*, int exitCode) { VaYModemTransferEnd(exitCode); });
    VaYModem.SetOnError(
        [this](QObject*, int errorCode, int errorCount) { VaYModemError(errorCode, errorCount); });
    VaYModem.SetOnFileInfo(
        [this](QObject*, const QString& name, int size) { VaYModemFileInfo(name, size); });
    VaYModem.SetOnPacketEvent(
        [this](QObject*, int packet, int byteCount) { VaYModemPacketEvent(packet, byteCount); });
}

TUpload::~TUpload() = default;

void TUpload::Start(const QString& fileName) {
    // The port and the receive handler belong to the transfer until its end: a reset written
    // now would go into its data, and the handler held aside would be lost.
    if (VaYModem.IsActive())
        return;
    emit messageShown(QStringLiteral("Resetting device..."));

    const std::string path = QFile::encodeName(fileName).toStdString();
    // Nothing that cannot be sent may reset the instrument: neither the file named nor the image
    // that a package yields.
    if (RefuseFirmwareFile(path))
        return;
    const std::string image = PreparePackage(path);
    if (image.empty() || (image != path && RefuseFirmwareFile(image)))
        return;
    const QString lowered = AsciiLower(fileName);
    if (lowered != QLatin1String("run.exe") && !lowered.contains(QLatin1String(".zip")) &&
        !FQuestions.ConfirmUpload(
            QStringLiteral("You are about to upload unknown file type. \r\nAre you sure "
                           "you want transmit file into device? (Yes/No)"))) {
        emit failed(kPackageUnusable, "the upload of a file of unknown type was declined");
        return;
    }
    // A stop that came while a box was open: the instrument is left as it is.
    if (FUnattended && TerminationSignalPending())
        return;
    UploadFilePaths.SgFilePath = path;

    // Only now, with nothing left to ask: a close of the port still due would act on the port in
    // the middle of the upload.
    FPort.TakeOverPendingClose();
    // Its message says why (the device is missing, another run holds the port).
    if (!FPort.IsOpen() && !FPort.OpenForActivity()) {
        SetPhase(TUploadPhase::Idle);
        return;
    }
    // An identification under way ends here: its next step would act on the port, and its
    // answers would be taken for the upload's.
    SetPhase(TUploadPhase::Resetting);
    FPort.Comm().PurgeReadWrite();
    emit messageShown(QStringLiteral("Waiting for device response (%1) ...")
                          .arg((Timer_ResetTimeout.interval() + 500) / 1000));

    UploadPending = true;
    if (!WriteCommand("*RST") && FUnattended) {
        // Nothing follows in an unattended run: the instrument did not get the reset.
        emit failed(kResetNotWritten, "the reset command *RST could not be written to COM" +
                                          std::to_string(FPort.Number()));
        return;
    }
    emit resetSent();
    QThread::msleep(kCommandDelayMs);
    // Exactly this image: a path left by a Start whose transfer never began goes.
    VaYModem.SetFiles({QFile::decodeName(QByteArray::fromStdString(image))});
    ArmResetWatchdog();

    RememberPortLine();
    FPort.Reopen(kLoaderLine);
    emit lineShown(true);

    // The reset watchdog, still armed, ends the wait.
    if (!UploadPending)
        return;
    UploadPending = false;
    Timer_ResetTimeout.stop();
    try {
        PreparePortForTransfer();
    } catch (const std::exception& error) {
        // The device went away after the reset (an adapter pulled): no transfer can start, and
        // the reset watchdog is off, so the upload ends here rather than waiting for Stop.
        FQuestions.ShowBox(TUploadBox::Error, QString::fromLocal8Bit(error.what()));
        emit failed(kPortNotOpened, error.what());
        ReturnToIdleAfterReset(QString::fromLocal8Bit(error.what()));
        return;
    }
    emit transferStarted(image);
    SetPhase(TUploadPhase::Transferring);
    VaYModem.Execute();
}

bool TUpload::RefuseFirmwareFile(const std::string& path) {
    const auto problem = FirmwareFileProblem(path);
    if (!problem)
        return false;
    const std::string text = FirmwareFileProblemText(path, *problem);
    emit messageShown(QString::fromStdString(text));
    emit failed(kFirmwareFileMissing, text);
    return true;
}

void TUpload::Stop() {
    VaYModem.Cancel();
    QThread::msleep(kCancelDelayMs);
    FPort.CloseSoon();
    UploadPending = false;
    // No transfer is running that would give the port back at its end.
    if (!VaYModem.IsActive())
        ReleaseTransferPort();

    SetLine(FPort.Comm(), SavedLineSettings);
    emit lineShown(false);
    emit idleShown();
    Timer_ResetTimeout.stop();
    Timer_Reset.stop();
    // A stopped transfer still sends its cancel and gives the port back: its end makes the window
    // idle.
    SetPhase(VaYModem.IsActive() ? TUploadPhase::Stopping : TUploadPhase::Idle);
}

bool TUpload::WriteCommand(const std::string& command) {
    return FPort.Comm().WriteText(command + "\r\n");
}

void TUpload::RememberPortLine() {
    const TVaComm& comm = FPort.Comm();
    SavedLineSettings = {comm.Baudrate(), comm.Databits(), comm.Parity(), comm.Stopbits()};
}

void TUpload::ArmResetWatchdog() {
    Timer_ResetTimeout.start();
    FStartTick = MillisecondTick();
    Timer_Reset.start();
}

void TUpload::StopResetWait() {
    Timer_ResetTimeout.stop();
    Timer_Reset.stop();
}

void TUpload::SetPhase(TUploadPhase phase) {
    FPhase = phase;
    emit phaseChanged(phase);
}

void TUpload::PreparePortForTransfer() {
    TVaComm& comm = FPort.Comm();
    comm.Close();
    QThread::msleep(kCloseDelayMs);
    SavedRxHandler = comm.OnRxBuf();
    comm.SetOnRxBuf(nullptr);
    comm.PurgeReadWrite();
    // The reopen waits 200 ms after the close before it opens at the loader's line.
    if (std::string failure; !FPort.Reopen(kLoaderLine, &failure)) {
        // The transfer does not start: nothing may stay deaf to the instrument.
        ReleaseTransferPort();
        throw std::runtime_error(failure);
    }
}

void TUpload::RestorePortAfterTransfer(bool ownLine) {
    VaYModem.Files().clear();
    TVaComm& comm = FPort.Comm();
    comm.Close();
    QThread::msleep(kRestoreDelayMs);
    // Only once closed: the last bytes of the transfer (a cancel) are out at the loader's rate.
    comm.SetOnRxBuf(SavedRxHandler);
    FPort.Reopen(
        ownLine ? SavedLineSettings
                : LineSettings{comm.Baudrate(), comm.Databits(), comm.Parity(), comm.Stopbits()});
}

void TUpload::ReleaseTransferPort() {
    VaYModem.Files().clear();
    if (!FPort.Comm().OnRxBuf() && SavedRxHandler)
        FPort.Comm().SetOnRxBuf(SavedRxHandler);
}

bool TUpload::LineLost(bool deviceGone) {
    if (!VaYModem.IsActive())
        return false;
    // The loader's acknowledgement of the batch's end, read before the line went, still proves
    // that the image arrived.
    if (FUnattended)
        emit lineLostInTransfer(LineErrorCause(FPort.Number(), deviceGone));
    VaYModem.LineLost();
    return true;
}

void TUpload::Halt() {
    UploadPending = false;
    for (QTimer* step : {&Timer_ResetTimeout, &Timer_Reset, &Timer_TransferEnd})
        step->stop();
}

void TUpload::CancelForClose() {
    CloseAfterTransfer = true;
    VaYModem.Cancel();
}

bool TUpload::CancelForRunEnd() {
    // The loader must not wait in the middle of the batch: the transfer sends its cancel, and its
    // end ends the run.
    if (VaYModem.IsActive()) {
        VaYModem.Cancel();
        return true;
    }
    StopResetWait();
    return false;
}

void TUpload::AbandonTransfer() {
    VaYModem.Abandon();
}
