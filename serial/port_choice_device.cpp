// The device kind stored for the chosen port.

#include "serial/port_choice_device.h"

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
