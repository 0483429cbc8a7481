#pragma once
// Asking the instrument who it is: "*IDN?", "SYST:VERS?" and "SYST:SERN?" in turn, each asked
// once the answer before it has come. Device Info Reload gives the port its settling time and
// the instrument its time before the first question; after an upload the new firmware is given
// its start-up time. A watchdog ends an identification that gets no answer. Its state lives here
// and ends with it; it tells the window what was answered through signals.

#include "serial/identification_text.h"
#include "serial/line_settings.h"
#include "serial/port_access.h"
#include "support/line_framer.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>
#include <string>

class TIdentification : public QObject {
    Q_OBJECT
public:
    explicit TIdentification(TPortAccess& port, QObject* parent = nullptr);

    // The label an answer belongs to.
    enum class Answer { Type, Version, SerialNumber };

    // Writes text + CR LF; false (and CommunicationError) when that fails.
    bool SendCommand(const std::string& text);
    // Asks the first question; the answers that follow are taken in turn.
    void StartIdentification();
    // Device Info Reload: opens the port for it when closed, then the steps; false when the port
    // cannot be opened (the port has said why).
    bool Reload();
    // The identification after an upload, once the new firmware has had its time: the port
    // reopened at the line given (the port's own).
    void CheckDeviceLater(const LineSettings& line);
    // The watchdog from now on.
    void StartWatchdog();
    // Nothing more is asked or taken, and no step that is due runs; the answers stay.
    void End();
    // The instrument's answers no longer hold (it is in its loader, a new firmware starts).
    void ForgetAnswers();

    // The port's receive handler while the identification has the line: takes nothing before a
    // question has been asked.
    void VaCommRxBuf(TVaComm* sender, const char* data, int count);

    // 0 while nothing has been asked, else the question whose answer is awaited (1 to 3).
    int Stage() const { return IdentStage; }
    const LineFramer& Replies() const { return ReplyBuffer; }
    // The answer to "*IDN?" as received, kept for the backup's readout.
    const std::string& IdentificationLine() const { return FIdentificationLine; }
    double FirmwareVersion() const { return FFirmwareVersion; }

    // Tests shorten these.
    QTimer& WatchdogTimer() { return Timer_AutodetectStop; }
    QTimer& CheckDeviceTimer() { return Timer_CheckDevice; }
    QTimer& ReloadStepTimer() { return Timer_ReloadStep; }

    void Timer_ReloadStepTimer();
    void Timer_AutodetectStopTimer();
    void Timer_CheckDeviceTimer();

signals:
    // The reload's first step: the old answers go from view.
    void AnswersCleared();
    // An answer for its label, as plain text.
    void Answered(TIdentification::Answer answer, const QString& text);
    // After the type's answer: the kind it names, if any.
    void DeviceKindFound(std::optional<DeviceType> kind);
    // All three answers have come.
    void Finished();
    // The watchdog ended it: the device does not respond.
    void EndedByWatchdog();
    // The identification after an upload begins.
    void CheckDeviceStarting();
    void CommunicationError();

private:
    void TakeIdentificationLine(const std::string& line);
    void TakeVersionLine(const std::string& line);
    void TakeSerialNumberLine(const std::string& line);

    TPortAccess& FPort;
    int IdentStage = 0;
    LineFramer ReplyBuffer;
    std::string FIdentificationLine;
    double FFirmwareVersion = 0.0;
    // Device Info Reload's step that Timer_ReloadStep runs next.
    enum class ReloadStep { ClearLabels, Ask };
    ReloadStep NextReloadStep = ReloadStep::ClearLabels;
    // The line the port runs at for the identification after an upload.
    LineSettings FLineAfterUpload;
    QTimer Timer_ReloadStep;
    QTimer Timer_AutodetectStop;
    QTimer Timer_CheckDevice;
};
