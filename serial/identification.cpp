// The three identification queries and the main window's receive dispatcher.

#include "app/form_quorlink.h"
#include "app/plain_tool_tip.h"
#include "serial/identification_text.h"
#include "serial/port_choice_device.h"

#include <functional>

namespace {

const char* const kLineEnd = "\r\n";

// The whole answer also as the label's tool tip: a long line is cut off at the label's end. The
// labels are plain text in the layout.
void ShowAnswer(QLabel* label, const std::string& line) {
    const QString text = QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
    label->setText(text);
    label->setToolTip(PlainToolTip(text));
}

} // namespace

void TForm_Quorlink::ConnectIdentificationHandlers() {
    Port.Comm().SetOnRxBuf(std::bind_front(&TForm_Quorlink::VaCommRxBuf, this));
    connect(ui->AdvGlowButton_CheckDevice, &QAbstractButton::clicked, this,
            &TForm_Quorlink::AdvGlowButton_CheckDeviceClick);
    connect(ui->Image_AutodetectPicture, &TPictureLabel::clicked, this,
            &TForm_Quorlink::Image_AutodetectPictureClick);
    connect(&Timer_Autodetect, &QTimer::timeout, this, &TForm_Quorlink::Timer_AutodetectTimer);
    connect(&Timer_AutodetectStop, &QTimer::timeout, this,
            &TForm_Quorlink::Timer_AutodetectStopTimer);
    connect(&Timer_CheckDevice, &QTimer::timeout, this, &TForm_Quorlink::Timer_CheckDeviceTimer);
    Timer_ReloadStep.setSingleShot(true);
    connect(&Timer_ReloadStep, &QTimer::timeout, this, &TForm_Quorlink::Timer_ReloadStepTimer);
    connect(ui->ComboBox_Device, &QComboBox::activated, this,
            &TForm_Quorlink::ComboBox_DeviceChange);
}

bool TForm_Quorlink::SendCommand(const std::string& text) {
    if (Port.Comm().WriteText(text + kLineEnd))
        return true;
    ui->StatusBar1->SetPanel(TPanelStatusBar::MessagePanel, QStringLiteral("COMMUNICATION ERROR"),
                             MessageImage);
    return false;
}

void TForm_Quorlink::StartIdentification() {
    if (!ui->ComboBox_ComTest->currentText().startsWith(QLatin1String("COM")))
        return;
    IdentStage = 1;
    ReplyBuffer.Clear();
    SendCommand("*IDN?");
}

void TForm_Quorlink::VaCommRxBuf(TVaComm* /*sender*/, const char* data, int count) {
    // Any answer ends the upload's wait for the instrument after its reset.
    Timer_ResetTimeout.stop();
    Timer_Reset.stop();
    // Only an identification that has asked takes what comes: an upload's reset and transfer have
    // the line to themselves, and an idle window reads nothing.
    if (State() != WindowState::Identifying || IdentStage == 0)
        return;

    ReplyBuffer.Append(data, count);
    // The loader asking for a file: the instrument restarted, so the questions start over.
    if (ReplyBuffer.Pending().starts_with("CC") && IdentStage != 0)
        StartIdentification();
    const std::optional<LineFramer::Line> line = ReplyBuffer.Next();
    if (!line)
        return;
    // What came after the line end goes with it; a line over the bound is no answer.
    ReplyBuffer.Clear();
    if (!line->text)
        return;
    switch (IdentStage) {
    case 1:
        TakeIdentificationLine(*line->text);
        break;
    case 2:
        TakeVersionLine(*line->text);
        break;
    case 3:
        TakeSerialNumberLine(*line->text);
        break;
    default:
        break;
    }
}

void TForm_Quorlink::TakeIdentificationLine(const std::string& line) {
    IdentificationLine = line;
    ShowAnswer(ui->Label_DevType_1, line);
    SendCommand("SYST:VERS?");
    if (const auto kind = DeviceTypeOfIdentification(line)) {
        ShowDeviceType(*kind);
        Serial.DeviceType = DeviceTypeText(*kind);
    }
    OpenDialog_FWFileNameFilterIndex = kFirmwareFilterIndex;
    // A port seen for the first time keeps what was found on it.
    const int port = Serial.Port;
    if (port >= 1 && port <= kHighestPortNumber && !PortSetupStored(port)) {
        PORT_SETUP row = PortSetupOf(port);
        if (ui->ComboBox_Device->currentIndex() >= 0)
            row.Device = ui->ComboBox_Device->currentIndex();
        BindPortSetup(port, row);
    }
    IdentStage = 2;
}

void TForm_Quorlink::TakeVersionLine(const std::string& line) {
    ShowAnswer(ui->Label_FWVers_1, line);
    FirmwareVersion = FirmwareVersionNumber(line);
    IdentStage = 3;
    SendCommand("SYST:SERN?");
}

void TForm_Quorlink::TakeSerialNumberLine(const std::string& line) {
    ShowAnswer(ui->Label_SerNum_1, line);
    ShowIdleState();
    EndIdentifying();
    if (!Port.OpenedForActivity())
        ui->AdvGlowButton_Start->setFocus();
    Port.CloseSoon();
    UploadPending = false;
}
