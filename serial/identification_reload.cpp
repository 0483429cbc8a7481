// Identification on request (Device Info Reload, F5) and after an upload.

#include "app/form_quorlink.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>

namespace {

// Time the port needs after opening, and the instrument before its first question.
constexpr unsigned long kOpenSettleMs = 100;
constexpr unsigned long kQuestionDelayMs = 500;

} // namespace

void TForm_Quorlink::AdvGlowButton_CheckDeviceClick() {
    // Its waits let events run: a click or F5 among them must not start a second reload inside
    // this one, and a cancel among them ends this one before it asks.
    if (Reload != ReloadState::Idle)
        return;
    Reload = ReloadState::Running;
    const auto idle = qScopeGuard([this] { Reload = ReloadState::Idle; });
    const auto cancelled = [this] { return Reload == ReloadState::Cancelled; };

    ui->AdvGlowButton_ComTestLineSetup->setEnabled(false);
    ui->AdvGlowButton_BackupConfig->setEnabled(false);
    StartAutodetect();
    QCoreApplication::processEvents();
    if (cancelled())
        return;
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    if (!PortOpen) {
        OpenPort();
        PortOpenedOnDemand = true;
        QThread::msleep(kOpenSettleMs);
    }
    for (QLabel* label : {ui->Label_DevType_1, ui->Label_SerNum_1, ui->Label_FWVers_1})
        label->clear();
    QCoreApplication::processEvents();
    if (cancelled())
        return;
    QThread::msleep(kQuestionDelayMs);
    StartIdentification();
}

void TForm_Quorlink::Timer_CheckDeviceTimer() {
    Timer_CheckDevice.stop();
    ClosePort();
    VaComm.SetBaudrate(SavedLineSettings.baudrate);
    VaComm.SetDatabits(SavedLineSettings.databits);
    VaComm.SetParity(SavedLineSettings.parity);
    VaComm.SetStopbits(SavedLineSettings.stopbits);
    OpenComponent();
    ShowLineSettings(QString::number(PortSetupOf(Serial.Port).BaudRate));
    StartAutodetect();
    StartIdentification();
}
