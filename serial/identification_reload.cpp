// Identification on request (Device Info Reload, F5) and after an upload.

#include "app/form_quorlink.h"

namespace {

// Time the port needs after opening, and the instrument before its first question.
constexpr int kOpenSettleMs = 100;
constexpr int kQuestionDelayMs = 500;

} // namespace

void TForm_Quorlink::AdvGlowButton_CheckDeviceClick() {
    if (!Allows(UserAction::Reload))
        return;
    BeginIdentifying();
    StartAutodetect();
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    NextReloadStep = ReloadStep::ClearLabels;
    if (Port.IsOpen()) {
        Timer_ReloadStep.start(0);
        return;
    }
    if (!Port.OpenForActivity()) {
        // The reason (another run holds the port, the device is missing) stays in view.
        EndIdentifying();
        return;
    }
    Timer_ReloadStep.start(kOpenSettleMs);
}

void TForm_Quorlink::Timer_ReloadStepTimer() {
    // The window paints and takes input between the steps.
    switch (NextReloadStep) {
    case ReloadStep::ClearLabels:
        for (QLabel* label : {ui->Label_DevType_1, ui->Label_SerNum_1, ui->Label_FWVers_1})
            label->clear();
        NextReloadStep = ReloadStep::Ask;
        Timer_ReloadStep.start(kQuestionDelayMs);
        break;
    case ReloadStep::Ask:
        StartIdentification();
        break;
    }
}

void TForm_Quorlink::Timer_CheckDeviceTimer() {
    Timer_CheckDevice.stop();
    BeginIdentifying();
    Port.Reopen(SavedLineSettings);
    StartAutodetect();
    StartIdentification();
}
