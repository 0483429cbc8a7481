// The command line applied to the window.

#include "app/form_quorlink.h"
#include "app/message_box.h"
#include "app/program_state.h"
#include "app/quorlink_application.h"
#include "app/startup_exit_codes.h"
#include "serial/port_choice_names.h"

#include <cstdio>
#include <string>

// Lets the unattended run show its prepared firmware file in the file box and mark it accepted, as
// a user's choice would.
void TForm_Quorlink::ConnectStartUpHandlers() {
    connect(&FUnattendedRun, &TUnattendedRun::firmwareFileChosen, this,
            [this](const QString& path) {
                ui->Edit_FileName->setText(path);
                SetFileAccepted(true);
            });
    // An unattended run leaves the settings file as it was.
    connect(&FUnattendedRun, &TUnattendedRun::terminating, this, [this] { SettingsFile.reset(); });
}

// Each recognised token overwrites the value set before it, so when an option repeats, the last
// one wins; tokens that are not port-scan options are skipped.
void TForm_Quorlink::ApplyPortScanOptions() {
    for (const std::string& token : CommandLineTokens) {
        const auto option = ParsePortScanOption(token);
        if (!option)
            continue;
        switch (option->kind) {
        case PortScanOption::NoScan:
            NoScan = true;
            break;
        case PortScanOption::MaxPortNumb:
            Serial.MaxPortNumb = option->value;
            break;
        case PortScanOption::Port:
            Serial.Port = PortNumberOf(QString::fromLocal8Bit(option->portName));
            break;
        }
    }
}

// A positional form, when the tokens make one, is applied alone and every option is ignored.
// Otherwise the options apply in command-line order, but the port opens only after all of them, so
// with "-o1" before "-b" the rate is already set when the port opens.
void TForm_Quorlink::ApplyCommandLine() {
    if (const auto positional = ParsePositionalForm(CommandLineTokens)) {
        ApplyPositionalForm(*positional);
        return;
    }
    bool openRequested = false;
    for (const std::string& token : CommandLineTokens) {
        if (const auto option = ParseOption(token))
            ApplyOption(*option, openRequested);
    }
    if (openRequested)
        Port.OpenPort();
}

void TForm_Quorlink::ApplyOption(const CommandLineOption& option, bool& openRequested) {
    // The row of the port chosen so far; a port number outside 0 to kHighestPortNumber writes into
    // row 0 instead.
    PORT_SETUP& row = PortSetupOf(Serial.Port);
    switch (option.kind) {
    case CommandLineOption::Device: {
        // Only the box's selection: the user did not choose a kind.
        const QSignalBlocker quiet(ui->ComboBox_Device);
        ui->ComboBox_Device->setCurrentIndex(option.value);
        break;
    }
    case CommandLineOption::Open:
        // Any value but 1 clears the request, so a later "-o0" undoes an earlier "-o1".
        openRequested = option.value == 1;
        break;
    case CommandLineOption::BaudRate:
        row.BaudRate = option.value;
        // The row keeps the number even when BaudRateCode has no code for it; in that case the
        // port's rate stays as it was.
        if (const auto rate = BaudRateCode(option.value))
            Port.Comm().SetBaudrate(*rate);
        break;
    case CommandLineOption::DataBits:
        row.Databits = option.value;
        Port.Comm().SetDatabits(static_cast<TVaDatabits>(option.value));
        break;
    case CommandLineOption::StopBits:
        row.StopBit = option.value;
        Port.Comm().SetStopbits(static_cast<TVaStopbits>(option.value));
        break;
    case CommandLineOption::Parity:
        row.Parity = option.value;
        Port.Comm().SetParity(static_cast<TVaParity>(option.value));
        break;
    case CommandLineOption::Firmware:
        FirmwarePath = option.path;
        break;
    }
}

// Looks for the port name among the list's entries from index 1 on, so entry 0 never matches. The
// first exact match is selected with its signals blocked, the port's controls are shown and the
// line settings are stored for that port. With no match, only an error box appears and nothing
// else changes.
void TForm_Quorlink::ApplyPositionalForm(const PositionalForm& form) {
    QComboBox* list = ui->ComboBox_ComTest;
    const QString name = QString::fromLocal8Bit(form.portName);
    for (int i = 1; i < list->count(); ++i) {
        if (list->itemText(i) != name)
            continue;
        {
            const QSignalBlocker quiet(list);
            list->setCurrentIndex(i);
        }
        Serial.Port = PortNumberOf(name);
        for (QWidget* control : std::initializer_list<QWidget*>{
                 ui->AdvGlowButton_CheckDevice, ui->AdvGlowButton_ComTestLineSetup,
                 ui->Label_PortSettings, ui->Panel2, ui->Panel3, ui->Label_DevType_1,
                 ui->Label_SerNum_1, ui->Label_FWVers_1})
            control->show();
        ui->Image_AutodetectPicture->hide();
        ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
        ShowPortState(" closed", PortClosedImage);
        ui->Label_PortSettings->setText(QString::fromLocal8Bit(form.baudRate));
        {
            const QSignalBlocker quiet(ui->ComboBox_Device);
            ui->ComboBox_Device->setCurrentIndex(form.device);
        }
        // Read after the index is set, so the device type is the text of the entry just selected.
        Serial.DeviceType = ui->ComboBox_Device->currentText().toStdString();
        // Applied to the port when it is next opened.
        PORT_SETUP& row = PortSetupOf(Serial.Port);
        row.BaudRate = ToInteger(form.baudRate);
        row.Databits = ToInteger(form.databits);
        row.Parity = ToInteger(form.parity);
        row.StopBit = ToInteger(form.stopBit);
        return;
    }
    ShowMessageBox(this, QMessageBox::Critical, name + QStringLiteral(" port not found."));
}

void TForm_Quorlink::FormCreateFailed(const char* message) {
    const std::string firmware = NamedFirmwarePath(CommandLineTokens);
    if (firmware.empty()) {
        // The window opens in the state reached.
        ShowExceptionMessage(this, message);
        return;
    }
    // An unattended run has nobody to answer a box, and its exit code must not say that all
    // went well: it ends with the reason on standard error.
    FirmwarePath = firmware;
    std::fprintf(stderr, "%s\n", message);
    FUnattendedRun.EndUnattendedRun(kStartUpFailed, message);
}
