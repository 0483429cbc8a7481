// The window's activity: entering and leaving an identification, and closing.

#include "app/form_quorlink.h"

#include <array>

namespace {

// What an identification must not have changed under it: the port, its settings, the device
// kind, and the file whose preparation empties the log and may ask questions.
std::array<QWidget*, 5> ControlsIdleOnly(Ui::TForm_Quorlink& ui) {
    return {ui.ComboBox_ComTest, ui.ComboBox_Device, ui.Edit_FileName, ui.AdvGlowButton_LoadFile,
            ui.AdvGlowButton_ComTestLineSetup};
}

} // namespace

void TForm_Quorlink::BeginIdentifying() {
    Activity = WindowActivity::Identifying;
    for (QWidget* control : ControlsIdleOnly(*ui))
        control->setEnabled(false);
    // Nothing to back up until the instrument has answered.
    ui->AdvGlowButton_BackupConfig->setEnabled(false);
    TakeOverPendingClose();
}

void TForm_Quorlink::EndIdentifying() {
    Timer_ReloadStep.stop();
    Activity = WindowActivity::Idle;
    for (QWidget* control : ControlsIdleOnly(*ui))
        control->setEnabled(true);
    ShowBackupConfigState();
}

void TForm_Quorlink::TakeOverPendingClose() {
    // The close due after an identification or a Stop would pull the port away from what starts
    // now, which closes it at its own end instead.
    if (!Timer_AutoClosePort.isActive())
        return;
    Timer_AutoClosePort.stop();
    PortOpenedOnDemand = PortOpen;
}

void TForm_Quorlink::EnterClosing() {
    Activity = WindowActivity::Closing;
    IdentStage = 0;
    UploadPending = false;
    for (QTimer* step :
         {&Timer_ReloadStep, &Timer_Autodetect, &Timer_AutodetectStop, &Timer_CheckDevice,
          &Timer_ResetTimeout, &Timer_Reset, &Timer_TransferEnd, &Timer_AutoClosePort})
        step->stop();
}
