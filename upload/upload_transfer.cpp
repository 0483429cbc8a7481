// The transfer's events, the wait for the instrument after its reset, and the end of an upload
// up to the identification of the new firmware.

#include "app/form_quorlink.h"
#include "app/message_box.h"
#include "app/program_state.h"
#include "app/run_report.h"
#include "support/tick_count.h"
#include "upload/progress_text.h"
#include "upload/upload_exit_codes.h"

#include <QThread>

#include <cstdio>

namespace {

constexpr int kEndDelayMs = 100;

QString NotCompletedText(int exitCode) {
    return QStringLiteral("Upload not completed: the transfer ended with exit code %1.")
        .arg(exitCode);
}

} // namespace

void TForm_Quorlink::VaYModemFileInfo(const QString& /*name*/, int size) {
    ui->ProgressBar1->setMaximum(size);
    TaskbarProgressBar.SetMaximum(size);
    Timer_Reset.stop();
    // The loader asked for the image: from now on only the transfer's end stops it.
    if (State() == WindowState::Transferring)
        SetState(WindowState::SendingImage);
}

void TForm_Quorlink::VaYModemPacketEvent(int /*packet*/, int byteCount) {
    ui->ProgressBar1->setValue(byteCount);
    TaskbarProgressBar.SetValue(byteCount);
    QFont font = ui->Label_Status->font();
    font.setBold(true);
    ui->Label_Status->setFont(font);
    ui->Label_Status->setText(
        QString::fromStdString(ProgressText(byteCount, ui->ProgressBar1->maximum())));
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    NoteBytesSent(byteCount);
    if (!FirmwarePath.empty())
        ShowProgressLine("COM" + std::to_string(Serial.Port) + ": " +
                         ui->Label_Status->text().toStdString());
}

void TForm_Quorlink::VaYModemError(int errorCode, int /*errorCount*/) {
    const QString text =
        QStringLiteral("An error occured during communication with device. (%1)").arg(errorCode);
    NoteUnattendedFailure(kTransferFailed, text.toStdString());
    ShowMessageBox(this, QMessageBox::Critical, text, QMessageBox::Abort);
    VaYModem.Cancel();
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    ShowIdleState();
    UploadPending = false;
    // Once the image goes out, its end tells whether it was announced.
    if (State() == WindowState::Transferring)
        SetState(WindowState::Stopping);
}

void TForm_Quorlink::VaYModemTransferEnd(int exitCode) {
    NoteTransferEnd();
    EndProgressLine();
    if (CloseAfterTransfer) {
        // The cancel has gone out: the window closes now, and the port with it.
        CloseAfterTransfer = false;
        close();
        return;
    }
    const bool imageAnnounced = State() == WindowState::SendingImage;
    // Neither Stop nor an error event has stopped it: the transfer ended by itself before its
    // file was announced (the loader refused the file, the image could not be opened).
    const bool endedUnannounced = State() == WindowState::Transferring;
    // The sender's 0 is the receiver's acknowledgement of the batch's closing block.
    if (exitCode == 0)
        UnattendedOutcome.ImageArrived();
    else
        ReportTransferFailure(exitCode);
    // Stopped or failed before the image went out: the port goes back to the instrument's own
    // line, so that the next Start sends its reset at the rate the instrument listens at.
    RestorePortAfterTransfer(!imageAnnounced);
    QThread::msleep(kEndDelayMs);
    if (imageAnnounced && exitCode == 0) {
        Timer_TransferEnd.start();
        return;
    }
    if (imageAnnounced || endedUnannounced)
        // No new firmware is starting: the window goes back to idle at once, with the reason
        // where it is seen.
        ReturnToIdleAfterReset(NotCompletedText(exitCode));
    // Stop or an error box made the window look idle already; now it is, and the port it reopened
    // at the instrument's line closes again.
    if (Port.IsOpen() && !Port.AutoCloseTimer().isActive())
        Port.CloseSoon();
    SetState(WindowState::Idle);
}

void TForm_Quorlink::ReportTransferFailure(int exitCode) {
    const QString text = NotCompletedText(exitCode);
    if (FirmwarePath.empty()) {
        AppendLogLine(text);
        // The log is hidden at the window's start height; the message stays until the next
        // action clears it (Stop and an error have already made the window idle).
        ui->StatusBar1->SetPanel(TPanelStatusBar::MessagePanel, text, MessageImage);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(text));
    EndUnattendedRun(kTransferFailed, text.toStdString());
}

void TForm_Quorlink::Timer_TransferEndTimer() {
    Timer_TransferEnd.stop();
    if (!FirmwarePath.empty()) {
        FinishUnattendedRun();
        return;
    }
    ui->ProgressBar1->setValue(0);
    TaskbarProgressBar.ClearProgress(this);
    ui->Label_Status->clear();
    SetState(WindowState::StartingFirmware);
    ui->StatusBar1->SetPanel(TPanelStatusBar::MessagePanel,
                             QStringLiteral("Starting new firmware. Please wait..."), MessageImage);
    Identification.CheckDeviceLater(SavedLineSettings);
}

void TForm_Quorlink::Timer_ResetTimeoutTimer() {
    Timer_ResetTimeout.stop();
    Timer_Reset.stop();
    if (!FirmwarePath.empty()) {
        EndUnattendedRun(kNoAnswerAfterReset, "the instrument did not answer after the reset");
        return;
    }
    ReturnToIdleAfterReset(QStringLiteral("DEVICE DOES NOT RESPOND"));
}

void TForm_Quorlink::ReturnToIdleAfterReset(const QString& message) {
    Timer_ResetTimeout.stop();
    Timer_Reset.stop();
    Port.ClosePort();
    SetComponentLine(SavedLineSettings);
    ShowLineSettings(QString::number(PortSetupOf(Serial.Port).BaudRate));
    ShowIdleState();
    SetState(WindowState::Idle);
    ui->StatusBar1->SetPanel(TPanelStatusBar::MessagePanel, message, MessageImage);
}

void TForm_Quorlink::Timer_ResetTimer() {
    const int remaining =
        (Timer_ResetTimeout.interval() + static_cast<int>(StartTick - MillisecondTick()) + 500) /
        1000;
    ui->StatusBar1->SetPanel(TPanelStatusBar::MessagePanel,
                             QStringLiteral("Waiting for device response (%1)...").arg(remaining),
                             MessageImage);
    if (remaining <= 0)
        Timer_Reset.stop();
}
