// The main window's side of the port settings dialog.

#include "app/form_port_settings.h"
#include "app/form_quorlink.h"
#include "app/line_settings_label.h"
#include "serial/com_port_table.h"
#include "serial/line_settings.h"
#include "serial/port_choice_names.h"

#include <algorithm>

void TForm_Quorlink::ConnectPortSettingsHandlers() {
    connect(ui->AdvGlowButton_ComTestLineSetup, &QAbstractButton::clicked, this,
            &TForm_Quorlink::AdvGlowButton_ComTestLineSetupClick);
    // The pop-up's entry is the button's: disabled with it while an identification or an upload
    // runs.
    connect(ui->Settings1, &QAction::triggered, ui->AdvGlowButton_ComTestLineSetup,
            &QAbstractButton::click);
}

void TForm_Quorlink::AdvGlowButton_ComTestLineSetupClick() {
    if (!Allows(UserAction::PortSettings))
        return;
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    // With no port chosen the row is entry 0, which belongs to no port.
    const int n = PortNumberOf(ui->ComboBox_ComTest->currentText());
    TForm_PortSettings dialog(this, Port.Comm());
    for (const ComPortEntry& port : ComPortTable::Global().Ports()) {
        if (n != 0 && port.number == n)
            dialog.ShowPortDescription(port.description);
    }
    if (dialog.exec() != QDialog::Accepted)
        return;

    // After OK the component holds what the lists show; a rate the list lacks (14400) was kept,
    // and its number stands in for the list's text.
    const int baudRate = BaudRateValue(Port.Comm().Baudrate());
    const PORT_SETUP row{std::max(0, ui->ComboBox_Device->currentIndex()), baudRate,
                         Port.Comm().Databits(), Port.Comm().Parity(), Port.Comm().Stopbits()};
    if (PortSetupStored(n))
        PortSetupOf(n) = row;
    else if (!AtStandardLineSettings(Port.Comm()))
        BindPortSetup(n, row);
    ShowLineSettings(QString::number(baudRate));
}
