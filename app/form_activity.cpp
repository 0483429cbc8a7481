// The window's state: every change of it, the controls that follow from it, and closing.

#include "app/form_quorlink.h"

namespace {

QString CaptionText(StartCaption caption) {
    switch (caption) {
    case StartCaption::Start:
        return QStringLiteral("Start");
    case StartCaption::Stop:
        return QStringLiteral("Stop");
    case StartCaption::Wait:
        return QStringLiteral("Wait");
    }
    return {};
}

int CaptionImage(StartCaption caption) {
    switch (caption) {
    case StartCaption::Start:
        return 0;
    case StartCaption::Stop:
        return 1;
    case StartCaption::Wait:
        break;
    }
    return NoImage;
}

} // namespace

void TForm_Quorlink::SetState(WindowState state) {
    if (state == FState) {
        ApplyControls();
        ReleaseRunLockWhenIdle();
        return;
    }
    const WindowState left = FState;
    FState = state;
    // Clicks and keys still queued were meant for the state just left.
    QueuedInput.StateChanged(FSinceInput.isValid() ? FSinceInput.elapsed() : 0);
    // Its answers, and its steps still due, end with it: nothing of it reads the line later.
    if (left == WindowState::Identifying)
        StopAutodetect();
    ApplyControls();
    ReleaseRunLockWhenIdle();
}

void TForm_Quorlink::ApplyControls() {
    const WindowFacts facts{Serial.Port != 0, FFileAccepted,
                            !ui->Label_DevType_1->text().isEmpty()};
    const ControlStates controls = ControlsFor(FState, facts);
    if (!controls.deviceLabelsHold) {
        // The instrument is in its loader, or a new firmware starts: no readout from old answers.
        for (QLabel* label : {ui->Label_DevType_1, ui->Label_SerNum_1, ui->Label_FWVers_1}) {
            label->clear();
            label->setToolTip({});
        }
        Identification.ForgetAnswers();
    }
    ui->ComboBox_ComTest->setEnabled(controls.portList);
    ui->ComboBox_Device->setEnabled(controls.deviceList);
    ui->Edit_FileName->setEnabled(controls.fileName);
    ui->AdvGlowButton_LoadFile->setEnabled(controls.browse);
    ui->AdvGlowButton_ComTestLineSetup->setEnabled(controls.portSettings);
    // The pop-up's entry is the button's.
    ui->Settings1->setEnabled(controls.portSettings);
    ui->AdvGlowButton_CheckDevice->setEnabled(controls.reload);
    ui->CheckBox_DTR->setEnabled(controls.lineSignals);
    ui->CheckBox_RTS->setEnabled(controls.lineSignals);
    ui->AdvGlowButton_BackupConfig->setEnabled(controls.backup);
    ui->AdvGlowButton_Start->setEnabled(controls.start);
    ui->AdvGlowButton_Start->setText(CaptionText(controls.startCaption));
    ui->AdvGlowButton_Start->SetImageIndex(CaptionImage(controls.startCaption));
}

void TForm_Quorlink::SetFileAccepted(bool accepted) {
    FFileAccepted = accepted;
    ApplyControls();
}

void TForm_Quorlink::ReleaseRunLockWhenIdle() {
    if (FState == WindowState::Idle && !Port.IsOpen())
        Port.ReleaseRunLock();
}

void TForm_Quorlink::BeginIdentifying() {
    SetState(WindowState::Identifying);
    Port.TakeOverPendingClose();
}

void TForm_Quorlink::EndIdentifying() {
    SetState(WindowState::Idle);
}

void TForm_Quorlink::EnterClosing() {
    SetState(WindowState::Closing);
    FUpload.Halt();
    Identification.End();
    for (QTimer* step : {&Timer_Autodetect, &Port.AutoCloseTimer()})
        step->stop();
}
