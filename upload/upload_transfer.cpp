// The transfer's events, the wait for the instrument after its reset, and the end of an upload
// up to the start of the new firmware.

#include "support/tick_count.h"
#include "upload/upload_exit_codes.h"
#include "upload/upload_session.h"

#include <QThread>

#include <cstdio>

namespace {

constexpr int kEndDelayMs = 100;

QString NotCompletedText(int exitCode) {
    return QStringLiteral("Upload not completed: the transfer ended with exit code %1.")
        .arg(exitCode);
}

} // namespace

void TUpload::VaYModemFileInfo(const QString& /*name*/, int size) {
    FImageSize = size;
    emit progressStarted(size);
    Timer_Reset.stop();
    // The loader asked for the image: from now on only the transfer's end stops it.
    if (FPhase == TUploadPhase::Transferring)
        SetPhase(TUploadPhase::SendingImage);
}

void TUpload::VaYModemPacketEvent(int /*packet*/, int byteCount) {
    emit progressShown(byteCount, FImageSize);
}

void TUpload::VaYModemError(int errorCode, int /*errorCount*/) {
    const QString text =
        QStringLiteral("An error occured during communication with device. (%1)").arg(errorCode);
    emit failed(kTransferFailed, text.toStdString());
    FQuestions.ShowBox(TUploadBox::TransferError, text);
    VaYModem.Cancel();
    emit messageShown({});
    emit idleShown();
    UploadPending = false;
    // Once the image goes out, its end tells whether it was announced.
    if (FPhase == TUploadPhase::Transferring)
        SetPhase(TUploadPhase::Stopping);
}

void TUpload::VaYModemTransferEnd(int exitCode) {
    emit transferEnded();
    if (CloseAfterTransfer) {
        // The cancel has gone out: the window closes now, and the port with it.
        CloseAfterTransfer = false;
        emit closeAfterTransfer();
        return;
    }
    const bool imageAnnounced = FPhase == TUploadPhase::SendingImage;
    // Neither Stop nor an error event has stopped it: the transfer ended by itself before its
    // file was announced (the loader refused the file, the image could not be opened).
    const bool endedUnannounced = FPhase == TUploadPhase::Transferring;
    // The sender's 0 is the receiver's acknowledgement of the batch's closing block.
    if (exitCode == 0)
        emit imageArrived();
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
        // No new firmware is starting: the upload is over at once, with the reason where it is
        // seen.
        ReturnToIdleAfterReset(NotCompletedText(exitCode));
    // Stop or an error box made the upload look over already; now it is, and the port it
    // reopened at the instrument's line closes again.
    if (FPort.IsOpen())
        FPort.CloseSoon();
    SetPhase(TUploadPhase::Idle);
}

void TUpload::ReportTransferFailure(int exitCode) {
    const QString text = NotCompletedText(exitCode);
    if (!FUnattended) {
        emit logLine(text);
        // The log is hidden at the window's start height; the message stays until the next
        // action clears it (Stop and an error have already made the upload idle).
        emit messageShown(text);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(text));
    emit failed(kTransferFailed, text.toStdString());
    emit finished();
}

void TUpload::Timer_TransferEndTimer() {
    Timer_TransferEnd.stop();
    if (FUnattended) {
        emit finished();
        return;
    }
    SetPhase(TUploadPhase::ImageArrived);
    emit messageShown(QStringLiteral("Starting new firmware. Please wait..."));
}

void TUpload::Timer_ResetTimeoutTimer() {
    StopResetWait();
    if (FUnattended) {
        emit failed(kNoAnswerAfterReset, "the instrument did not answer after the reset");
        emit finished();
        return;
    }
    ReturnToIdleAfterReset(QStringLiteral("DEVICE DOES NOT RESPOND"));
}

void TUpload::ReturnToIdleAfterReset(const QString& message) {
    StopResetWait();
    FPort.Close();
    SetLine(FPort.Comm(), SavedLineSettings);
    emit lineShown(false);
    emit idleShown();
    SetPhase(TUploadPhase::Idle);
    emit messageShown(message);
}

void TUpload::Timer_ResetTimer() {
    const int remaining =
        (Timer_ResetTimeout.interval() + static_cast<int>(FStartTick - MillisecondTick()) + 500) /
        1000;
    emit messageShown(QStringLiteral("Waiting for device response (%1)...").arg(remaining));
    if (remaining <= 0)
        Timer_Reset.stop();
}
