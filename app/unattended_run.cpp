#include "app/unattended_run.h"

#include "app/program_state.h"
#include "app/run_report.h"
#include "app/startup_exit_codes.h"
#include "app/termination_signal.h"
#include "upload/firmware_file.h"
#include "upload/progress_text.h"
#include "upload/upload_exit_codes.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

// How long a run stopped by the window's close or a signal may take to send its cancel.
constexpr int kStopGraceMs = 5000;

} // namespace

TUnattendedRun::TUnattendedRun(TUpload& upload, TPortAccess& port, QObject* parent)
    : QObject(parent), FUpload(upload), FPort(port) {
    Timer_TerminateApplication.setObjectName(QStringLiteral("Timer_TerminateApplication"));
    Timer_TerminateApplication.setInterval(1);
    connect(&Timer_TerminateApplication, &QTimer::timeout, this,
            &TUnattendedRun::Timer_TerminateApplicationTimer);
    ConnectUpload();
}

void TUnattendedRun::ConnectUpload() {
    connect(&FUpload, &TUpload::failed, this, &TUnattendedRun::NoteUnattendedFailure);
    connect(&FUpload, &TUpload::finished, this, &TUnattendedRun::FinishUnattendedRun);
    connect(&FUpload, &TUpload::imageArrived, this, [] { UnattendedOutcome.ImageArrived(); });
    connect(&FUpload, &TUpload::lineLostInTransfer, this, [](const std::string& cause) {
        UnattendedOutcome.FailUnlessImageArrives(kTransferFailed, cause);
    });
    connect(&FUpload, &TUpload::resetSent, this, &NoteResetSent);
    connect(&FUpload, &TUpload::transferStarted, this, &NoteTransferStart);
    connect(&FUpload, &TUpload::transferEnded, this, [] {
        NoteTransferEnd();
        EndProgressLine();
    });
    connect(&FUpload, &TUpload::progressShown, this, [this](int byteCount, int size) {
        NoteBytesSent(byteCount);
        if (Active())
            ShowProgressLine("COM" + std::to_string(FPort.Number()) + ": " +
                             ProgressText(byteCount, size));
    });
}

bool TUnattendedRun::Active() const {
    return !FirmwarePath.empty();
}

void TUnattendedRun::StartUnattendedRun() {
    FUpload.SetUnattended(Active());
    // An open asked for by "-o1" may have ended the run already, or a signal stopped it.
    if (!Active() || Timer_TerminateApplication.isActive() || TerminationSignalPending())
        return;
    BeginUnattendedUpload();
    // Whatever left nothing under way ends the run now, failed unless the image arrived.
    if (!FUpload.UnderWay())
        FinishUnattendedRun();
}

void TUnattendedRun::BeginUnattendedUpload() {
    if (const auto problem = FirmwareFileProblem(FirmwarePath)) {
        const std::string text = FirmwareFileProblemText(FirmwarePath, *problem);
        std::fprintf(stderr, "%s\n", text.c_str());
        NoteUnattendedFailure(kFirmwareFileMissing, text);
        return;
    }
    if (FUpload.PreparePackage(FirmwarePath).empty())
        return;
    const QString path = QFile::decodeName(QByteArray::fromStdString(FirmwarePath));
    emit firmwareFileChosen(path);
    FUpload.Start(path);
}

void TUnattendedRun::NoteUnattendedFailure(std::int32_t exitCode, const std::string& cause) {
    if (Active())
        UnattendedOutcome.Fail(exitCode, cause);
}

void TUnattendedRun::EndUnattendedRun(std::int32_t exitCode, const std::string& cause) {
    NoteUnattendedFailure(exitCode, cause);
    FinishUnattendedRun();
}

void TUnattendedRun::FinishUnattendedRun() {
    if (Active())
        Timer_TerminateApplication.start();
}

void TUnattendedRun::StopUnattendedRun(const std::string& cause) {
    UnattendedOutcome.Fail(kTransferFailed, cause);
    // A run that does not come to its end by itself ends all the same.
    QTimer::singleShot(kStopGraceMs, qApp, &QCoreApplication::quit);
    // A transfer's end ends the run once its cancel is out.
    if (FUpload.CancelForRunEnd())
        return;
    FinishUnattendedRun();
}

void TUnattendedRun::AbandonUnattendedRun(const std::string& cause) {
    UnattendedOutcome.Fail(kTransferFailed, cause);
    AbandonTransfer();
}

void TUnattendedRun::AbandonTransfer() {
    FUpload.AbandonTransfer();
}

void TUnattendedRun::Timer_TerminateApplicationTimer() {
    Timer_TerminateApplication.stop();
    emit terminating();
    FPort.Close();
    QCoreApplication::quit();
}
