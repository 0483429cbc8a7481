// The main window's port list, and what the port session tells it to show.

#include "app/form_quorlink.h"
#include "app/plain_tool_tip.h"
#include "app/program_state.h"
#include "app/startup_exit_codes.h"
#include "serial/com_port_table.h"
#include "serial/port_choice_names.h"

#include <string>

namespace {

// Always entry 0 of the list, and the text that means no port is chosen.
const QString kNoPort = QStringLiteral("NONE");

// The device and what the system says about it, shown as the entry's tool tip.
QString PortToolTip(const ComPortEntry& port) {
    // The tip is "device - description", or just the device when the system gives no description.
    return PlainToolTip(port.description.isEmpty() ? port.device
                                                   : port.device + " - " + port.description);
}

} // namespace

void TForm_Quorlink::ConnectPortChoiceHandlers() {
    TDropDownComboBox* portList = ui->ComboBox_ComTest;
    connect(portList, &QComboBox::activated, this, &TForm_Quorlink::ComboBox_ComTestChange);
    connect(portList, &TDropDownComboBox::dropDown, this,
            &TForm_Quorlink::ComboBox_ComTestDropDown);
    // The list's own tool tip follows the selected entry's tool tip data. NONE, and names with no
    // table match, give an empty tip.
    connect(portList, &QComboBox::currentIndexChanged, portList, [portList](int index) {
        portList->setToolTip(portList->itemData(index, Qt::ToolTipRole).toString());
    });
    // Lets the port session ask whether an upload's transfer is running.
    Port.SetTransferCheck([this] { return FUpload.TransferActive(); });
    connect(&Port, &TPortSession::StateShown, this, &TForm_Quorlink::ShowPortShown);
    connect(&Port, &TPortSession::LineShown, this, &TForm_Quorlink::ShowLineSettings);
    connect(&Port, &TPortSession::Failed, this, [this](const QString& message) {
        ui->StatusBar1->SetPanel(TPanelStatusBar::MessagePanel, message, MessageImage);
    });
    connect(&Port, &TPortSession::OpenFailed, this, [this](const std::string& failure) {
        // An unattended run ends with kPortNotOpened and the failure text.
        FUnattendedRun.EndUnattendedRun(kPortNotOpened, failure);
        // The animation and the identification's watchdog.
        StopAutodetect();
    });
    connect(&Port, &TPortSession::ClosedByItself, this, &TForm_Quorlink::ReleaseRunLockWhenIdle);
    connect(&Port, &TPortSession::LineError, this, &TForm_Quorlink::TransferLineError);
}

// The list always starts with NONE. Without a scan it holds only NONE and the configured port
// (Serial.Port 3 gives "COM3"), with no tool tip. With a scan, the component's names are sorted
// and each one is given the tool tip of the table entry with the same number.
void TForm_Quorlink::FillPortList(bool askComponent) {
    TDropDownComboBox* portList = ui->ComboBox_ComTest;
    portList->clear();
    portList->addItem(kNoPort);
    if (!askComponent) {
        portList->addItem(QStringLiteral("COM%1").arg(Serial.Port));
        return;
    }
    Port.Comm().GetComPortNames(PortNames);
    SortComPortNames(PortNames);
    const QList<ComPortEntry> ports = ComPortTable::Global().Ports();
    for (const QString& name : PortNames) {
        portList->addItem(name);
        for (const ComPortEntry& port : ports) {
            // Every table entry is compared, so if several entries share a number, the last one's
            // tip stays.
            if (port.number == PortNumberOf(name))
                portList->setItemData(portList->count() - 1, PortToolTip(port), Qt::ToolTipRole);
        }
    }
}

void TForm_Quorlink::BuildPortList() {
    FillPortList(!NoScan);
    // NONE is selected unless the last used port is to be restored and is set.
    int index = 0;
    if (Serial.LastUsedPort && Serial.Port != 0) {
        index = ui->ComboBox_ComTest->findText(QStringLiteral("COM%1").arg(Serial.Port));
        // A remembered port that is missing from the list is handed to the session as its start
        // port, and NONE stays selected.
        if (index < 0) {
            Port.SetUnlistedStartPort(Serial.Port);
            index = 0;
        }
    }
    ui->ComboBox_ComTest->setCurrentIndex(index);
    // Called directly because setCurrentIndex does not emit activated, which fires only on a
    // user's choice.
    ComboBox_ComTestChange();
}

void TForm_Quorlink::ComboBox_ComTestDropDown() {
    if (!Allows(UserAction::ChoosePort))
        return;
    // The text is kept rather than the index, because refilling moves the entries.
    const QString remembered = ui->ComboBox_ComTest->currentText();
    FillPortList(true);
    // A port that went away leaves no entry selected.
    ui->ComboBox_ComTest->setCurrentIndex(ui->ComboBox_ComTest->findText(remembered));
}

void TForm_Quorlink::ComboBox_ComTestChange() {
    if (!Allows(UserAction::ChoosePort))
        return;
    const QString selected = ui->ComboBox_ComTest->currentText();
    Port.Choose(PortNumberOf(selected));
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    // Serial.Port is read after Choose has run.
    if (Serial.Port != 0)
        ShowPortState(" closed", PortClosedImage);

    // NONE hides the port controls; ApplyControls runs on both paths.
    if (selected == kNoPort) {
        ShowNoPortState();
        ApplyControls();
        return;
    }
    ShowPortChosenState();
    ApplyControls();

    // A name without a number still enables the controls, but has no settings of its own.
    if (!selected.startsWith(QLatin1String("COM")) || Serial.Port == 0)
        return;
    ShowDeviceOfPort();
    Port.ApplyLineSettings(Port.Setup());
    Port.ShowOwnLine();
    // Runs a second time, after the device box and the line settings have changed.
    ApplyControls();
}

void TForm_Quorlink::ShowNoPortState() {
    QLabel* const deviceLabels[] = {ui->Label_DevType_1, ui->Label_SerNum_1, ui->Label_FWVers_1};
    // With no port chosen, Start is not offered.
    FFileAccepted = false;
    ui->AdvGlowButton_CheckDevice->hide();
    ui->AdvGlowButton_ComTestLineSetup->hide();
    ui->Label_PortSettings->hide();
    for (QCheckBox* signal :
         {ui->CheckBox_DSR, ui->CheckBox_DTR, ui->CheckBox_CTS, ui->CheckBox_RTS})
        signal->hide();
    // Unchecked so the signals stay hidden until asked for again.
    ui->Showsignals1->setChecked(false);
    for (QLabel* label : deviceLabels) {
        label->hide();
        label->clear();
    }
    // Also ends any identification that is running and its watchdog.
    StopAutodetect();
    ui->Panel3->hide();
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    ui->StatusBar1->ClearPanel(TPanelStatusBar::PortPanel);
}

void TForm_Quorlink::ShowPortChosenState() {
    QLabel* const deviceLabels[] = {ui->Label_DevType_1, ui->Label_SerNum_1, ui->Label_FWVers_1};
    // With a port chosen, Start depends only on whether a file name has been entered.
    FFileAccepted = !ui->Edit_FileName->text().isEmpty();
    ui->AdvGlowButton_CheckDevice->show();
    ui->AdvGlowButton_ComTestLineSetup->show();
    ui->Label_PortSettings->show();
    for (QLabel* label : deviceLabels) {
        label->show();
        label->clear();
    }
    ui->Panel3->show();
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
}

void TForm_Quorlink::ShowPortShown(TPortSession::Shown shown) {
    switch (shown) {
    case TPortSession::Shown::Opened:
        ShowPortState(" opened", PortOpenImage);
        break;
    case TPortSession::Shown::Closed:
        ShowPortState(" closed", PortClosedImage);
        break;
    case TPortSession::Shown::NotAvailable:
        // Not available uses the closed image.
        ShowPortState(" not available", PortClosedImage);
        break;
    }
}

void TForm_Quorlink::TransferLineError(int errors) {
    // The device went away (adapter pulled, line hung up) or cannot be read: no reply can come,
    // so a transfer ends now instead of after its time-outs, and gives the port back at its end.
    FUpload.LineLost((errors & ceDeviceGone) != 0);
}

void TForm_Quorlink::ShowPortState(const char* state, MainImage image) {
    // For example, Serial.Port 5 with " opened" shows " COM5 opened".
    ui->StatusBar1->SetPanel(TPanelStatusBar::PortPanel,
                             QStringLiteral(" COM%1").arg(Serial.Port) + QLatin1String(state),
                             image);
}
