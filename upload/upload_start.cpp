// Start and Stop: the instrument's reset, the switch of the line to the loader's settings and the
// hand-over of the port to the YMODEM component.

#include "app/form_quorlink.h"
#include "app/message_box.h"
#include "app/program_state.h"
#include "app/quorlink_application.h"
#include "app/run_report.h"
#include "app/startup_exit_codes.h"
#include "app/termination_signal.h"
#include "support/ascii_case_qt.h"
#include "support/tick_count.h"
#include "upload/firmware_file.h"
#include "upload/upload_exit_codes.h"

#include <QFile>
#include <QThread>

#include <exception>

namespace {

constexpr int kCommandDelayMs = 50;
constexpr int kCancelDelayMs = 100;
constexpr int kCloseDelayMs = 100;
constexpr int kDetachDelayMs = 200;
constexpr int kYModemTimeoutMs = 30000;

// The loader's line: 57600 baud, 8 data bits, no parity, 1 stop bit.
constexpr LineSettings kLoaderLine{br57600, db8, paNone, sb1};

} // namespace

void TForm_Quorlink::ConnectUploadHandlers() {
    VaYModem.SetComm(&Port.Comm());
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

    connect(ui->AdvGlowButton_Start, &QAbstractButton::clicked, this,
            &TForm_Quorlink::AdvGlowButton_StartClick);
    connect(&Timer_ResetTimeout, &QTimer::timeout, this, &TForm_Quorlink::Timer_ResetTimeoutTimer);
    connect(&Timer_Reset, &QTimer::timeout, this, &TForm_Quorlink::Timer_ResetTimer);
    connect(&Timer_TransferEnd, &QTimer::timeout, this, &TForm_Quorlink::Timer_TransferEndTimer);
}

void TForm_Quorlink::AdvGlowButton_StartClick() {
    // The second click of a double-click, or F9 pressed twice, waited while Start or Stop held the
    // thread: nobody meant to stop what they had just started, or to start what they had stopped.
    if (QueuedInput.GivenBeforeLastChange())
        return;
    if (Allows(UserAction::Stop)) {
        StopUpload();
        return;
    }
    if (!Allows(UserAction::Start))
        return;
    StartUpload();
    // A Start that got no upload under way leaves the port to other runs again.
    ReleaseRunLockWhenIdle();
}

void TForm_Quorlink::StartUpload() {
    // The port and the receive handler belong to the transfer until its end: a reset written
    // now would go into its data, and the handler held aside would be lost.
    if (VaYModem.IsActive())
        return;
    ui->StatusBar1->SetPanel(TPanelStatusBar::MessagePanel, QStringLiteral("Resetting device..."),
                             MessageImage);

    const QString fileName = ui->Edit_FileName->text();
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
        ShowMessageBox(this, QMessageBox::Question,
                       QStringLiteral("You are about to upload unknown file type. \r\nAre you sure "
                                      "you want transmit file into device? (Yes/No)"),
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        NoteUnattendedFailure(kPackageUnusable,
                              "the upload of a file of unknown type was declined");
        return;
    }
    // A stop that came while a box was open: the instrument is left as it is.
    if (!FirmwarePath.empty() && TerminationSignalPending())
        return;
    UploadFilePaths.SgFilePath = path;

    // Only now, with nothing left to ask: a close of the port still due would act on the port in
    // the middle of the upload.
    Port.TakeOverPendingClose();
    // Its message says why (the device is missing, another run holds the port).
    if (!Port.IsOpen() && !Port.OpenForActivity()) {
        SetState(WindowState::Idle);
        return;
    }
    // An identification under way ends here: its next step would act on the port, and its
    // answers would be taken for the upload's.
    SetState(WindowState::Resetting);
    Port.Comm().PurgeReadWrite();

    QFont font = ui->Label_Status->font();
    font.setBold(false);
    ui->Label_Status->setFont(font);
    ui->Label_Status->show();
    ui->StatusBar1->SetPanel(TPanelStatusBar::MessagePanel,
                             QStringLiteral("Waiting for device response (%1) ...")
                                 .arg((Timer_ResetTimeout.interval() + 500) / 1000),
                             MessageImage);

    UploadPending = true;
    if (!WriteCommand("*RST") && !FirmwarePath.empty()) {
        // Nothing follows in an unattended run: the instrument did not get the reset.
        NoteUnattendedFailure(kResetNotWritten,
                              "the reset command *RST could not be written to COM" +
                                  std::to_string(Serial.Port));
        return;
    }
    NoteResetSent();
    QThread::msleep(kCommandDelayMs);
    // Exactly this image: a path left by a Start whose transfer never began goes.
    VaYModem.SetFiles({QFile::decodeName(QByteArray::fromStdString(image))});
    Timer_ResetTimeout.start();
    StartTick = MillisecondTick();
    Timer_Reset.start();

    TVaComm& comm = Port.Comm();
    SavedLineSettings = {comm.Baudrate(), comm.Databits(), comm.Parity(), comm.Stopbits()};
    Port.Reopen(kLoaderLine);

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
        ShowExceptionMessage(this, error.what());
        NoteUnattendedFailure(kPortNotOpened, error.what());
        ReturnToIdleAfterReset(QString::fromLocal8Bit(error.what()));
        return;
    }
    NoteTransferStart(image);
    SetState(WindowState::Transferring);
    VaYModem.Execute();
}

bool TForm_Quorlink::RefuseFirmwareFile(const std::string& path) {
    const auto problem = FirmwareFileProblem(path);
    if (!problem)
        return false;
    const std::string text = FirmwareFileProblemText(path, *problem);
    ui->StatusBar1->SetPanel(TPanelStatusBar::MessagePanel, QString::fromStdString(text),
                             MessageImage);
    NoteUnattendedFailure(kFirmwareFileMissing, text);
    return true;
}

void TForm_Quorlink::StopUpload() {
    VaYModem.Cancel();
    QThread::msleep(kCancelDelayMs);
    StopAutodetect();
    Port.CloseSoon();
    UploadPending = false;
    // No transfer is running that would give the port back at its end.
    if (!VaYModem.IsActive())
        ReleaseTransferPort();

    SetComponentLine(SavedLineSettings);
    ShowLineSettings(QString::number(PortSetupOf(Serial.Port).BaudRate));
    ShowIdleState();
    Timer_ResetTimeout.stop();
    Timer_Reset.stop();
    // A stopped transfer still sends its cancel and gives the port back: its end makes the window
    // idle.
    SetState(VaYModem.IsActive() ? WindowState::Stopping : WindowState::Idle);
}

bool TForm_Quorlink::WriteCommand(const std::string& command) {
    return Port.Comm().WriteText(command + "\r\n");
}

void TForm_Quorlink::SetComponentLine(const LineSettings& line) {
    TVaComm& comm = Port.Comm();
    comm.SetBaudrate(line.baudrate);
    comm.SetDatabits(line.databits);
    comm.SetParity(line.parity);
    comm.SetStopbits(line.stopbits);
}

void TForm_Quorlink::PreparePortForTransfer() {
    TVaComm& comm = Port.Comm();
    comm.Close();
    QThread::msleep(kCloseDelayMs);
    SavedRxHandler = comm.OnRxBuf();
    comm.SetOnRxBuf(nullptr);
    QThread::msleep(kDetachDelayMs);
    comm.PurgeReadWrite();
    try {
        comm.Open();
        Port.FollowComponent();
    } catch (const std::exception&) {
        // The transfer does not start: the window must not stay deaf to the instrument.
        ReleaseTransferPort();
        throw;
    }
}

void TForm_Quorlink::RestorePortAfterTransfer(bool ownLine) {
    VaYModem.Files().clear();
    Port.Comm().Close();
    QThread::msleep(300);
    // Only once closed: the last bytes of the transfer (a cancel) are out at the loader's rate.
    if (ownLine)
        SetComponentLine(SavedLineSettings);
    Port.Comm().SetOnRxBuf(SavedRxHandler);
    Port.OpenComponent();
}

void TForm_Quorlink::ReleaseTransferPort() {
    VaYModem.Files().clear();
    if (!Port.Comm().OnRxBuf() && SavedRxHandler)
        Port.Comm().SetOnRxBuf(SavedRxHandler);
}
