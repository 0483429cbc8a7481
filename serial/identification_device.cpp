// The device kind chosen by the user in the device box.

#include "app/form_quorlink.h"

void TForm_Quorlink::ComboBox_DeviceChange() {
    if (!Allows(UserAction::ChooseDevice))
        return;
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    ui->Edit_FileName->clear();
    StopAutodetect();
    for (QLabel* label : {ui->Label_DevType_1, ui->Label_SerNum_1, ui->Label_FWVers_1})
        label->clear();
    ui->RichEdit_InfoRS232->clear();
    // The box's list position is the device kind itself (0 = RS, 1 = SG). It is shown, stored in
    // the current port's setup row, and its text becomes the serial's device type.
    const int kind = ui->ComboBox_Device->currentIndex();
    ShowDeviceType(kind);
    PortSetupOf(Serial.Port).Device = kind;
    Serial.DeviceType = ui->ComboBox_Device->currentText().toStdString();
}
