// The window's side of the identification: Device Info Reload and its cancel, the waiting
// animation, what the answers show, and where the line's bytes go.

#include "app/firmware_file_filter.h"
#include "app/form_quorlink.h"
#include "app/plain_tool_tip.h"
#include "support/tick_count.h"

#include <QLoggingCategory>

// Off unless QT_LOGGING_RULES="quorlink.autodetect.debug=true".
Q_LOGGING_CATEGORY(lcAutodetect, "quorlink.autodetect", QtInfoMsg)

namespace {

constexpr int kAutodetectFrames = 8;

int MillisecondsSince(std::uint32_t tick) {
    return static_cast<int>(MillisecondTick() - tick);
}

} // namespace

void TForm_Quorlink::ConnectIdentificationHandlers() {
    Port.Comm().SetOnRxBuf([this](TVaComm* sender, const char* data, int count) {
        LineReceived(sender, data, count);
    });
    connect(ui->AdvGlowButton_CheckDevice, &QAbstractButton::clicked, this,
            &TForm_Quorlink::AdvGlowButton_CheckDeviceClick);
    connect(ui->Image_AutodetectPicture, &TPictureLabel::clicked, this,
            &TForm_Quorlink::Image_AutodetectPictureClick);
    connect(&Timer_Autodetect, &QTimer::timeout, this, &TForm_Quorlink::Timer_AutodetectTimer);

    connect(&Identification, &TIdentification::AnswersCleared, this, [this] {
        for (QLabel* label : {ui->Label_DevType_1, ui->Label_SerNum_1, ui->Label_FWVers_1})
            label->clear();
    });
    connect(&Identification, &TIdentification::Answered, this, &TForm_Quorlink::ShowAnswer);
    connect(&Identification, &TIdentification::DeviceKindFound, this,
            &TForm_Quorlink::TakeDeviceKind);
    connect(&Identification, &TIdentification::Finished, this,
            &TForm_Quorlink::IdentificationFinished);
    connect(&Identification, &TIdentification::EndedByWatchdog, this,
            &TForm_Quorlink::IdentificationNotAnswered);
    connect(&Identification, &TIdentification::CheckDeviceStarting, this, [this] {
        BeginIdentifying();
        StartAutodetect();
    });
    connect(&Identification, &TIdentification::CommunicationError, this, [this] {
        ui->StatusBar1->SetPanel(TPanelStatusBar::MessagePanel,
                                 QStringLiteral("COMMUNICATION ERROR"), MessageImage);
    });
}

void TForm_Quorlink::LineReceived(TVaComm* sender, const char* data, int count) {
    // Any answer ends the upload's wait for the instrument after its reset.
    FUpload.StopResetWait();
    // Only an identification takes what comes: an upload's reset and transfer have the line to
    // themselves, and an idle window reads nothing.
    if (State() == WindowState::Identifying)
        Identification.VaCommRxBuf(sender, data, count);
}

void TForm_Quorlink::AdvGlowButton_CheckDeviceClick() {
    if (!Allows(UserAction::Reload))
        return;
    BeginIdentifying();
    StartAutodetect();
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    // The reason it cannot open the port (another run holds it, the device is missing) stays in
    // view.
    if (!Identification.Reload())
        EndIdentifying();
}

void TForm_Quorlink::ShowAnswer(TIdentification::Answer answer, const QString& text) {
    QLabel* label = answer == TIdentification::Answer::Type      ? ui->Label_DevType_1
                    : answer == TIdentification::Answer::Version ? ui->Label_FWVers_1
                                                                 : ui->Label_SerNum_1;
    // The whole answer also as the tool tip: a long line is cut off at the label's end. The
    // labels are plain text in the layout.
    label->setText(text);
    label->setToolTip(PlainToolTip(text));
}

void TForm_Quorlink::TakeDeviceKind(std::optional<DeviceType> kind) {
    if (kind) {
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
}

void TForm_Quorlink::IdentificationFinished() {
    ShowIdleState();
    EndIdentifying();
    if (!Port.OpenedForActivity())
        ui->AdvGlowButton_Start->setFocus();
    FUpload.CancelPendingTransfer();
}

void TForm_Quorlink::IdentificationNotAnswered() {
    StopAutodetect();
    ShowIdleState();
    EndIdentifying();
    // After the idle state, which clears the message panel, so that the message stays.
    ui->StatusBar1->SetPanel(TPanelStatusBar::MessagePanel,
                             QStringLiteral("DEVICE DOES NOT RESPOND"), MessageImage);
    ui->ComboBox_ComTest->setFocus();
}

void TForm_Quorlink::Image_AutodetectPictureClick() {
    if (!Allows(UserAction::CancelIdentification))
        return;
    if (Port.OpenedForActivity()) {
        Port.CloseSoon();
        ShowIdleState();
    }
    EndIdentifying();
}

void TForm_Quorlink::StartAutodetect() {
    if (ui->ComboBox_ComTest->currentText() == QLatin1String("NONE"))
        return;
    qCDebug(lcAutodetect, "Autodetect start (%d)", MillisecondsSince(FUpload.StartTick()));
    ui->AdvGlowButton_CheckDevice->hide();
    Timer_Autodetect.start();
    ui->Image_AutodetectPicture->show();
    Identification.StartWatchdog();
}

void TForm_Quorlink::StopAutodetect() {
    qCDebug(lcAutodetect, "Autodetect stop (%d)", MillisecondsSince(FUpload.StartTick()));
    Timer_Autodetect.stop();
    // Nothing of an identification stays: no step due, no question awaited.
    Identification.End();
    ui->Image_AutodetectPicture->hide();
    ui->AdvGlowButton_CheckDevice->show();
}

void TForm_Quorlink::ShowIdleState() {
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    ShowPortState(" closed", PortClosedImage);
    ui->ProgressBar1->setValue(0);
    // Idle shows no bar on the launcher at all, not an empty one.
    TaskbarProgressBar.ClearProgress(this);
    ui->Label_Status->clear();
    // Start is offered again; it says what is wrong with the file, if anything.
    FFileAccepted = true;
}

void TForm_Quorlink::Timer_AutodetectTimer() {
    if (AutodetectFrame >= kAutodetectFrames)
        AutodetectFrame = 0;
    ui->Image_AutodetectPicture->setPixmap(ImageList_Autodetection.Pixmap(AutodetectFrame));
    ++AutodetectFrame;
    ui->Image_AutodetectPicture->repaint();
}
