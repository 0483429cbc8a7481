// The main window's port list, opening and closing the port.

#include "app/form_quorlink.h"
#include "app/plain_tool_tip.h"
#include "app/program_state.h"
#include "app/startup_exit_codes.h"
#include "serial/com_port_table.h"
#include "serial/port_choice_names.h"

#include <QThread>

#include <exception>
#include <stdexcept>
#include <string>

namespace {

const QString kNoPort = QStringLiteral("NONE");

// The device and what the system says about it, shown as the entry's tool tip.
QString PortToolTip(const ComPortEntry& port) {
    return PlainToolTip(port.description.isEmpty() ? port.device
                                                   : port.device + " - " + port.description);
}

} // namespace

void TForm_Quorlink::ConnectPortChoiceHandlers() {
    TDropDownComboBox* portList = ui->ComboBox_ComTest;
    connect(portList, &QComboBox::activated, this, &TForm_Quorlink::ComboBox_ComTestChange);
    connect(portList, &TDropDownComboBox::dropDown, this,
            &TForm_Quorlink::ComboBox_ComTestDropDown);
    connect(portList, &QComboBox::currentIndexChanged, portList, [portList](int index) {
        portList->setToolTip(portList->itemData(index, Qt::ToolTipRole).toString());
    });
    connect(&Timer_AutoClosePort, &QTimer::timeout, this,
            &TForm_Quorlink::Timer_AutoClosePortTimer);
    VaComm.SetOnError([this](TVaComm*, int errors) { VaCommLineError(errors); });
    connect(&Timer_DSR, &QTimer::timeout, this, &TForm_Quorlink::Timer_DSRTimer);
    connect(&Timer_CTS, &QTimer::timeout, this, &TForm_Quorlink::Timer_CTSTimer);
    connect(ui->Showsignals1, &QAction::triggered, this, &TForm_Quorlink::Showsignals1Click);
    connect(ui->CheckBox_DTR, &QAbstractButton::clicked, this, &TForm_Quorlink::CheckBox_DTRClick);
    connect(ui->CheckBox_RTS, &QAbstractButton::clicked, this, &TForm_Quorlink::CheckBox_RTSClick);
    connect(ui->AdvGlowButton_ComTestLineSetup, &QAbstractButton::clicked, this,
            &TForm_Quorlink::AdvGlowButton_ComTestLineSetupClick);
    // The pop-up's entry is the button's: disabled with it while an identification or an upload
    // runs.
    connect(ui->Settings1, &QAction::triggered, ui->AdvGlowButton_ComTestLineSetup,
            &QAbstractButton::click);
}

void TForm_Quorlink::FillPortList(bool askComponent) {
    TDropDownComboBox* portList = ui->ComboBox_ComTest;
    portList->clear();
    portList->addItem(kNoPort);
    if (!askComponent) {
        portList->addItem(QStringLiteral("COM%1").arg(Serial.Port));
        return;
    }
    VaComm.GetComPortNames(PortNames);
    SortComPortNames(PortNames);
    const QList<ComPortEntry> ports = ComPortTable::Global().Ports();
    for (const QString& name : PortNames) {
        portList->addItem(name);
        for (const ComPortEntry& port : ports) {
            if (port.number == PortNumberOf(name))
                portList->setItemData(portList->count() - 1, PortToolTip(port), Qt::ToolTipRole);
        }
    }
}

void TForm_Quorlink::BuildPortList() {
    FillPortList(!NoScan);
    int index = 0;
    if (Serial.LastUsedPort && Serial.Port != 0) {
        index = ui->ComboBox_ComTest->findText(QStringLiteral("COM%1").arg(Serial.Port));
        if (index < 0) {
            UnlistedStartPort = Serial.Port;
            index = 0;
        }
    }
    ui->ComboBox_ComTest->setCurrentIndex(index);
    ComboBox_ComTestChange();
}

void TForm_Quorlink::ComboBox_ComTestDropDown() {
    if (!Allows(UserAction::ChoosePort))
        return;
    const QString remembered = ui->ComboBox_ComTest->currentText();
    FillPortList(true);
    // A port that went away leaves no entry selected.
    ui->ComboBox_ComTest->setCurrentIndex(ui->ComboBox_ComTest->findText(remembered));
}

void TForm_Quorlink::ComboBox_ComTestChange() {
    if (!Allows(UserAction::ChoosePort))
        return;
    ClosePort();
    // The port is another run's to use now.
    UnpackFolderLock.Release();
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    const QString selected = ui->ComboBox_ComTest->currentText();
    Serial.Port = PortNumberOf(selected);
    if (Serial.Port != 0)
        ShowPortState(" closed", PortClosedImage);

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
    ApplyLineSettings(PortSetupOf(Serial.Port));
    ShowLineSettings(QString::number(PortSetupOf(Serial.Port).BaudRate));
    ApplyControls();
}

void TForm_Quorlink::ShowNoPortState() {
    QLabel* const deviceLabels[] = {ui->Label_DevType_1, ui->Label_SerNum_1, ui->Label_FWVers_1};
    FFileAccepted = false;
    ui->AdvGlowButton_CheckDevice->hide();
    ui->AdvGlowButton_ComTestLineSetup->hide();
    ui->Label_PortSettings->hide();
    Serial.Port = 0;
    for (QCheckBox* signal :
         {ui->CheckBox_DSR, ui->CheckBox_DTR, ui->CheckBox_CTS, ui->CheckBox_RTS})
        signal->hide();
    ui->Showsignals1->setChecked(false);
    for (QLabel* label : deviceLabels) {
        label->hide();
        label->clear();
    }
    StopAutodetect();
    ui->Panel3->hide();
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    ui->StatusBar1->ClearPanel(TPanelStatusBar::PortPanel);
}

void TForm_Quorlink::ShowPortChosenState() {
    QLabel* const deviceLabels[] = {ui->Label_DevType_1, ui->Label_SerNum_1, ui->Label_FWVers_1};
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

void TForm_Quorlink::OpenPort() {
    const PORT_SETUP& row = PortSetupOf(Serial.Port);
    ApplyLineSettings(row);
    // Refused while the port is open; that error goes to the caller.
    VaComm.SetPortNum(Serial.Port);
    ShowLineSettings(QString::number(row.BaudRate));
    std::string failure;
    if (OpenComponent(&failure))
        return;
    FUnattendedRun.EndUnattendedRun(kPortNotOpened, failure);
    StopAutodetect();
    Timer_AutodetectStop.stop();
}

bool TForm_Quorlink::OpenComponent(std::string* failure) {
    try {
        // With no port chosen, the one the user asked for is the one that was not found.
        if (Serial.Port == 0 && UnlistedStartPort != 0)
            throw EVaCommError("Specified device not found (COM" +
                               std::to_string(UnlistedStartPort) + ").");
        // A run of another process may hold the port between two of its own opens: nothing of
        // this window's may go into its line.
        // this window's may go into its line.
        if (const auto problem = TakeRunLock(UnpackFolderOfPort()))
            throw std::runtime_error(problem->toLocal8Bit().toStdString());
        VaComm.Open();
        PortOpen = true;
        ShowPortState(" opened", PortOpenImage);
        return true;
    } catch (const std::exception& error) {
        if (failure != nullptr)
            *failure = error.what();
        ui->StatusBar1->SetPanel(TPanelStatusBar::MessagePanel,
                                 QString::fromLocal8Bit(error.what()), MessageImage);
        ShowPortState(" not available", PortClosedImage);
        return false;
    }
}

void TForm_Quorlink::ClosePort() {
    PortOpen = false;
    VaComm.Close();
    QThread::msleep(200);
}

void TForm_Quorlink::Timer_AutoClosePortTimer() {
    // A running transfer gives the port back at its end by reopening it, which would undo a
    // close made now (Stop while the worker is slow to end): the timer keeps ticking until then.
    if (FUpload.TransferActive())
        return;
    Timer_AutoClosePort.stop();
    ClosePort();
    ShowPortState(" closed", PortClosedImage);
    ReleaseRunLockWhenIdle();
}

void TForm_Quorlink::VaCommLineError(int errors) {
    // The device went away (adapter pulled, line hung up) or cannot be read: no reply can come,
    // so a transfer ends now instead of after its time-outs, and gives the port back at its end.
    if (FUpload.LineLost((errors & ceDeviceGone) != 0))
        return;
    if ((errors & ceDeviceGone) == 0)
        return;
    // Held open on a device that is gone, the port would never reach the device when it is back.
    ClosePort();
    ShowPortState(" not available", PortClosedImage);
    ReleaseRunLockWhenIdle();
}

void TForm_Quorlink::ShowPortState(const char* state, MainImage image) {
    ui->StatusBar1->SetPanel(TPanelStatusBar::PortPanel,
                             QStringLiteral(" COM%1").arg(Serial.Port) + QLatin1String(state),
                             image);
}
