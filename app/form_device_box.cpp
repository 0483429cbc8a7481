// The device box: the kind stored for the chosen port, and the kind the user chooses.

#include "app/firmware_file_filter.h"

#include "app/form_quorlink.h"

QString FirmwareFileFilter(const QString& deviceKind) {
    if (deviceKind == QLatin1String("Signal Generator"))
        return QStringLiteral("All Files (*.*)|*.*|Executable Files (sg_fw*.exe)|sg_fw*.exe|"
                              "Zip Files (sg_fw*.zip)|sg_fw*.zip|ZENTOR SIGNAL GENERATOR "
                              "Firmwares (sg_fw*.zip)|sg_fw*.zip");
    if (deviceKind == QLatin1String("Reference Standard"))
        return QStringLiteral("All Files (*.*)|*.*|Executable Files (rs*.exe)|rs*.exe|"
                              "Zip Files (rs*.zip)|rs*.zip|ZENTOR REFERENCE STANDARD "
                              "Firmwares (rs*.zip)|rs*.zip");
    return {};
}

void TForm_Quorlink::ConnectDeviceBoxHandlers() {
    connect(ui->ComboBox_Device, &QComboBox::activated, this,
            &TForm_Quorlink::ComboBox_DeviceChange);
}

void TForm_Quorlink::ShowDeviceOfPort() {
    ShowDeviceType(PortSetupOf(Serial.Port).Device);
    // The file last started for a Signal Generator comes back; nothing remembers one for a
    // Reference Standard.
    const QString kind = ui->ComboBox_Device->currentText();
    if (kind == QLatin1String("Signal Generator"))
        ui->Edit_FileName->setText(QString::fromLocal8Bit(FUpload.FilePaths().SgFilePath));
    else if (kind == QLatin1String("Reference Standard"))
        ui->Edit_FileName->setText(QString::fromLocal8Bit(FUpload.FilePaths().RsFilePath));
}

void TForm_Quorlink::ShowDeviceType(int kind) {
    // Showing the kind is not a choice of the user: the box's own handling stays out.
    const QSignalBlocker quiet(ui->ComboBox_Device);
    ui->ComboBox_Device->setCurrentIndex(kind);
    const QString filter = FirmwareFileFilter(ui->ComboBox_Device->currentText());
    if (filter.isEmpty())
        return;
    OpenDialog_FWFileNameFilter = filter;
    OpenDialog_FWFileNameFilterIndex = kFirmwareFilterIndex;
}

void TForm_Quorlink::ComboBox_DeviceChange() {
    if (!Allows(UserAction::ChooseDevice))
        return;
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    ui->Edit_FileName->clear();
    StopAutodetect();
    for (QLabel* label : {ui->Label_DevType_1, ui->Label_SerNum_1, ui->Label_FWVers_1})
        label->clear();
    ui->RichEdit_InfoRS232->clear();
    const int kind = ui->ComboBox_Device->currentIndex();
    ShowDeviceType(kind);
    PortSetupOf(Serial.Port).Device = kind;
    Serial.DeviceType = ui->ComboBox_Device->currentText().toStdString();
}
