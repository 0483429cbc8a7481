#include "serial/identification_session.h"

namespace {

const char* const kLineEnd = "\r\n";

// Time the port needs after opening, and the instrument before its first question.
constexpr int kOpenSettleMs = 100;
constexpr int kQuestionDelayMs = 500;
constexpr int kWatchdogMs = 10000;
// The new firmware's start-up time.
constexpr int kCheckDeviceMs = 4000;

QString LabelText(const std::string& line) {
    return QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
}

} // namespace

TIdentification::TIdentification(TPortAccess& port, QObject* parent)
    : QObject(parent), FPort(port) {
    const struct {
        QTimer* timer;
        const char* name;
        int interval;
        void (TIdentification::*handler)();
    } timers[] = {
        {&Timer_ReloadStep, "Timer_ReloadStep", 0, &TIdentification::Timer_ReloadStepTimer},
        {&Timer_AutodetectStop, "Timer_AutodetectStop", kWatchdogMs,
         &TIdentification::Timer_AutodetectStopTimer},
        {&Timer_CheckDevice, "Timer_CheckDevice", kCheckDeviceMs,
         &TIdentification::Timer_CheckDeviceTimer},
    };
    for (const auto& setup : timers) {
        setup.timer->setObjectName(QLatin1String(setup.name));
        setup.timer->setInterval(setup.interval);
        connect(setup.timer, &QTimer::timeout, this, setup.handler);
    }
    Timer_ReloadStep.setSingleShot(true);
}

bool TIdentification::SendCommand(const std::string& text) {
    if (FPort.Comm().WriteText(text + kLineEnd))
        return true;
    emit CommunicationError();
    return false;
}

void TIdentification::StartIdentification() {
    // With no port chosen there is nobody to ask.
    if (FPort.Number() == 0)
        return;
    IdentStage = 1;
    ReplyBuffer.Clear();
    SendCommand("*IDN?");
}

bool TIdentification::Reload() {
    NextReloadStep = ReloadStep::ClearLabels;
    if (FPort.IsOpen()) {
        Timer_ReloadStep.start(0);
        return true;
    }
    if (!FPort.OpenForActivity())
        return false;
    Timer_ReloadStep.start(kOpenSettleMs);
    return true;
}

void TIdentification::Timer_ReloadStepTimer() {
    // The window paints and takes input between the steps.
    switch (NextReloadStep) {
    case ReloadStep::ClearLabels:
        emit AnswersCleared();
        NextReloadStep = ReloadStep::Ask;
        Timer_ReloadStep.start(kQuestionDelayMs);
        break;
    case ReloadStep::Ask:
        StartIdentification();
        break;
    }
}

void TIdentification::CheckDeviceLater(const LineSettings& line) {
    FLineAfterUpload = line;
    Timer_CheckDevice.start();
}

void TIdentification::Timer_CheckDeviceTimer() {
    Timer_CheckDevice.stop();
    emit CheckDeviceStarting();
    FPort.Reopen(FLineAfterUpload);
    StartIdentification();
}

void TIdentification::StartWatchdog() {
    Timer_AutodetectStop.start();
}

void TIdentification::Timer_AutodetectStopTimer() {
    End();
    FPort.CloseSoon();
    emit EndedByWatchdog();
}

void TIdentification::End() {
    Timer_ReloadStep.stop();
    Timer_AutodetectStop.stop();
    Timer_CheckDevice.stop();
    IdentStage = 0;
    ReplyBuffer.Clear();
}

void TIdentification::ForgetAnswers() {
    FIdentificationLine.clear();
    FFirmwareVersion = 0.0;
}

void TIdentification::VaCommRxBuf(TVaComm* /*sender*/, const char* data, int count) {
    // Only an identification that has asked takes what comes.
    if (IdentStage == 0)
        return;
    ReplyBuffer.Append(data, count);
    // The loader asking for a file: the instrument restarted, so the questions start over.
    if (ReplyBuffer.Pending().starts_with("CC"))
        StartIdentification();
    const std::optional<LineFramer::Line> line = ReplyBuffer.Next();
    if (!line)
        return;
    // What came after the line end goes with it; a line over the bound is no answer.
    ReplyBuffer.Clear();
    if (!line->text)
        return;
    switch (IdentStage) {
    case 1:
        TakeIdentificationLine(*line->text);
        break;
    case 2:
        TakeVersionLine(*line->text);
        break;
    case 3:
        TakeSerialNumberLine(*line->text);
        break;
    default:
        break;
    }
}

void TIdentification::TakeIdentificationLine(const std::string& line) {
    FIdentificationLine = line;
    emit Answered(Answer::Type, LabelText(line));
    SendCommand("SYST:VERS?");
    emit DeviceKindFound(DeviceTypeOfIdentification(line));
    IdentStage = 2;
}

void TIdentification::TakeVersionLine(const std::string& line) {
    emit Answered(Answer::Version, LabelText(line));
    FFirmwareVersion = FirmwareVersionNumber(line);
    IdentStage = 3;
    SendCommand("SYST:SERN?");
}

void TIdentification::TakeSerialNumberLine(const std::string& line) {
    emit Answered(Answer::SerialNumber, LabelText(line));
    End();
    // The window reads whether the port was opened for this before it is given up.
    emit Finished();
    FPort.CloseSoon();
}
