// The waiting animation of an identification, its watchdog and its cancel, and the idle state
// the window returns to afterwards.

#include "app/form_quorlink.h"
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

void TForm_Quorlink::StartAutodetect() {
    if (ui->ComboBox_ComTest->currentText() == QLatin1String("NONE"))
        return;
    qCDebug(lcAutodetect, "Autodetect start (%d)", MillisecondsSince(StartTick));
    ui->AdvGlowButton_CheckDevice->hide();
    Timer_Autodetect.start();
    ui->Image_AutodetectPicture->show();
    Timer_AutodetectStop.start();
}

void TForm_Quorlink::StopAutodetect() {
    qCDebug(lcAutodetect, "Autodetect stop (%d)", MillisecondsSince(StartTick));
    Timer_Autodetect.stop();
    Timer_CheckDevice.stop();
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

void TForm_Quorlink::Timer_AutodetectStopTimer() {
    Timer_AutodetectStop.stop();
    Port.CloseSoon();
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
