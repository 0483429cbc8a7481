#include "app/form_quorlink.h"

#include "app/event_hook.h"
#include "app/program_state.h"
#include "app/quorlink_application.h"
#include "support/exe_version.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QScreen>
#include <QTextCursor>

#include <array>
#include <exception>

namespace {

// The layout's window sizes include the frame of the window it was drawn
// in; Qt sizes the client area.
constexpr QSize kDesignFrame{8, 34};
constexpr QSize kMinimumWindowSize{500, 240};
constexpr int kCollapsedHeight = 230;
constexpr int kExpandedHeight = 610;
// The logo shows only while the window is wider than this.
constexpr int kLogoHideWidth = 625;
// The message panel takes what the version and port panels leave, and a bit.
constexpr int kStatusBarReserve = 260;

const QColor kCaptionColour(0, 96, 149);

// The layout was drawn for narrow Windows fonts; where they are missing a
// condensed face keeps the captions within their places.
QFont PixelFont(const QString& family, int pixelSize, bool bold = false) {
    // Fontconfig answers for any family with a wide substitute, so ask for the
    // condensed face whenever the named one is not really installed.
    QFont font(QFontDatabase::hasFamily(family) ? family : QStringLiteral("DejaVu Sans Condensed"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

bool IsClickOrKey(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace

TForm_Quorlink::TForm_Quorlink(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm_Quorlink>()) {
    ui->setupUi(this);
    ShowSplashScreen();
    SetUpControls();
    SetUpTimers();
    ConnectHandlers();
    qApp->installEventFilter(this);
    LoadSettings();

    try {
        FormCreate();
    } catch (const std::exception& error) {
        FormCreateFailed(error.what());
    }
    // The line signals are shown from here to exit; not earlier, since the splash screen lets
    // timer events run while it paints and no handler is to run inside the window's building.
    Timer_DSR.start();
    Timer_CTS.start();

    QRect frame = frameGeometry();
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
}

TForm_Quorlink::~TForm_Quorlink() {
    // The file field's hooks call back into this form; the base class would still deliver the
    // child widgets' last events to them after this form's part is gone.
    const QObjectList children = ui->Edit_FileName->children();
    for (QObject* child : children)
        delete dynamic_cast<TEventHook*>(child);
}

void TForm_Quorlink::SetUpControls() {
    setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
    setMinimumSize(kMinimumWindowSize - kDesignFrame);

    for (QLabel* caption : {ui->Label_Port, ui->Label_Device, ui->Label_FileName}) {
        caption->setFont(PixelFont(QStringLiteral("Tahoma"), 13, true));
        SetTextColour(caption, Qt::darkBlue);
    }
    // The layout leaves 42 px per line-signal box: a narrow gap keeps "DSR" whole in any face.
    for (QCheckBox* signal :
         {ui->CheckBox_DSR, ui->CheckBox_DTR, ui->CheckBox_CTS, ui->CheckBox_RTS})
        signal->setStyleSheet(QStringLiteral("QCheckBox { spacing: 3px; }"));
    ui->RichEdit_InfoRS232->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 13));
    QPalette logPalette = ui->RichEdit_InfoRS232->palette();
    logPalette.setColor(QPalette::Base, Qt::white);
    logPalette.setColor(QPalette::Text, Qt::blue);
    ui->RichEdit_InfoRS232->setPalette(logPalette);

    ui->AdvGlowButton_ComTestLineSetup->SetImages(QStringLiteral("portsetup"));
    ui->AdvGlowButton_CheckDevice->SetImages(QStringLiteral("reload"));
    ui->AdvGlowButton_BackupConfig->SetImages(QStringLiteral("backup"));
    ui->AdvGlowButton_LoadFile->SetImages(QStringLiteral("browse"));
    ui->AdvGlowButton_Collapsed0->SetImages(QStringLiteral("details"));
    ui->AdvGlowButton_Start->SetImages(QStringLiteral("start"));
    ui->Image_Logo_1->setPixmap(QPixmap(QStringLiteral(":/images/logo.xpm")));

    PopupMenu_Panel1.setObjectName(QStringLiteral("PopupMenu_Panel1"));
    PopupMenu_Panel1.addAction(ui->Settings1);
    PopupMenu_Panel1.addAction(ui->Showsignals1);

    FAnchors = new TAnchors(ui->centralWidget, QSize(621, 576 - ui->StatusBar1->height()));
    FAnchors->Anchor(ui->Image_Logo_1, Qt::RightEdge);
    FAnchors->Anchor(ui->AdvGlowButton_LoadFile, Qt::RightEdge);
    FAnchors->Anchor(ui->AdvGlowButton_Start, Qt::RightEdge);
    FAnchors->Anchor(ui->Edit_FileName, Qt::LeftEdge | Qt::RightEdge);
    FAnchors->Anchor(ui->ProgressBar1, Qt::LeftEdge | Qt::RightEdge);
    FAnchors->Anchor(ui->RichEdit_InfoRS232,
                     Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
}

void TForm_Quorlink::SetUpTimers() {
    struct TimerSetup {
        QTimer* timer;
        const char* name;
        int interval;
    };
    const std::array<TimerSetup, 3> timers{{
        {&Timer_DSR, "Timer_DSR", 1000},
        {&Timer_CTS, "Timer_CTS", 1000},
        {&Timer_Autodetect, "Timer_Autodetect", 100},
    }};
    for (const TimerSetup& setup : timers) {
        setup.timer->setParent(this);
        setup.timer->setObjectName(QLatin1String(setup.name));
        setup.timer->setInterval(setup.interval);
    }
}

void TForm_Quorlink::ConnectHandlers() {
    connect(ui->AdvGlowButton_Collapsed0, &QAbstractButton::clicked, this,
            &TForm_Quorlink::AdvGlowButton_Collapsed0Click);
    connect(ui->StatusBar1, &TPanelStatusBar::resized, this, &TForm_Quorlink::StatusBar1Resize);
    connect(ui->Panel2, &QWidget::customContextMenuRequested, this,
            &TForm_Quorlink::Panel2ContextPopup);
    ConnectStartUpHandlers();
    ConnectAboutHandlers();
    ConnectPortChoiceHandlers();
    ConnectLineSignalHandlers();
    ConnectPortSettingsHandlers();
    ConnectDeviceBoxHandlers();
    ConnectIdentificationHandlers();
    ConnectPackageHandlers();
    ConnectBackupHandlers();
    ConnectUploadHandlers();
}

void TForm_Quorlink::FormCreate() {
    setWindowTitle(QStringLiteral("Quorlink"));
    ui->StatusBar1->SetPanel(TPanelStatusBar::VersionPanel,
                             QString::fromLocal8Bit(ShortVersionText()), VersionImage);

    for (QLabel* caption : {ui->Label_Port, ui->Label_Device, ui->Label_FileName})
        SetTextColour(caption, kCaptionColour);

    for (QCheckBox* signal :
         {ui->CheckBox_DSR, ui->CheckBox_DTR, ui->CheckBox_CTS, ui->CheckBox_RTS})
        signal->hide();

    ui->Image_AutodetectPicture->setPixmap(ImageList_Autodetection.Pixmap(AutodetectFrame));
    AutodetectFrame = 1;
    // Shown only while an identification runs; it covers the reload button.
    ui->Image_AutodetectPicture->hide();

    ui->AdvGlowButton_BackupConfig->setVisible(Serial.BackupConfig);
    ApplyControls();
    ui->AdvGlowButton_Collapsed0->hide();
    SetWindowHeight(kCollapsedHeight);

    RememberConfiguredFirmwareFile();
    ShowDeviceOfPort();
    if (Serial.MaxPortNumb > 255)
        Serial.MaxPortNumb = 255;
    ApplyPortScanOptions();
    ShowSplashStatus(QStringLiteral("<P align=\"center\"><FONT face=\"Arial\" size=\"10\">Scanning "
                                    "COM%1 port</FONT></P>")
                         .arg(Serial.Port));
    BuildPortList();
    Port.ApplyLineSettings(Serial.Port != 0 ? Port.Setup() : PORT_SETUP{});
    if (!CommandLineTokens.empty())
        ApplyCommandLine();
    Port.ShowOwnLine();
    FUnattendedRun.StartUnattendedRun();
    ChooseConfiguredFirmwareFile();
    InstallFileDrop();
}

int TForm_Quorlink::WindowWidth() const {
    return width() + kDesignFrame.width();
}

int TForm_Quorlink::WindowHeight() const {
    return height() + kDesignFrame.height();
}

void TForm_Quorlink::SetWindowHeight(int height) {
    resize(width(), height - kDesignFrame.height());
}

bool TForm_Quorlink::FormShortCut(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
    if (modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier))
        return false;
    const bool shortCut = key == Qt::Key_F4 || key == Qt::Key_F5 || key == Qt::Key_F6 ||
                          key == Qt::Key_F7 || key == Qt::Key_F9;
    // A key held down would stop what it started and start it again.
    if (shortCut && autoRepeat)
        return true;
    switch (key) {
    case Qt::Key_F4:
        ui->AdvGlowButton_ComTestLineSetup->click();
        return true;
    case Qt::Key_F5:
        // While the identification runs, the animation stands in for the button; with the device
        // panel hidden (no port) neither can be seen, and F5 does nothing.
        if (ui->AdvGlowButton_CheckDevice->isVisibleTo(this))
            ui->AdvGlowButton_CheckDevice->click();
        else if (ui->Image_AutodetectPicture->isVisibleTo(this))
            emit ui->Image_AutodetectPicture->clicked();
        return true;
    case Qt::Key_F6:
        ui->AdvGlowButton_LoadFile->click();
        return true;
    case Qt::Key_F7:
        ui->AdvGlowButton_Collapsed0->click();
        return true;
    case Qt::Key_F9:
        ui->AdvGlowButton_Start->click();
        return true;
    default:
        return false;
    }
}

void TForm_Quorlink::AdvGlowButton_Collapsed0Click() {
    ui->StatusBar1->ClearPanel(TPanelStatusBar::MessagePanel);
    DetailsCollapsed = !DetailsCollapsed;
    ui->AdvGlowButton_Collapsed0->SetImageIndex(DetailsCollapsed ? 0 : 1);
    SetWindowHeight(DetailsCollapsed ? kCollapsedHeight : kExpandedHeight);
}

void TForm_Quorlink::AppendLogLine(const QString& line) {
    QTextCursor cursor(ui->RichEdit_InfoRS232->document());
    cursor.movePosition(QTextCursor::End);
    if (!ui->RichEdit_InfoRS232->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
}

void TForm_Quorlink::StatusBar1Resize() {
    ui->StatusBar1->SetPanelWidth(TPanelStatusBar::MessagePanel,
                                  ui->StatusBar1->width() - kStatusBarReserve);
}

void TForm_Quorlink::FormResize() {
    ui->Image_Logo_1->setVisible(WindowWidth() > kLogoHideWidth);
}

void TForm_Quorlink::FormShow() {
    if (FirmwarePath.empty())
        ui->ComboBox_ComTest->setFocus();
}

void TForm_Quorlink::Panel2ContextPopup(const QPoint& position) {
    PopupMenu_Panel1.popup(ui->Panel2->mapToGlobal(position));
}

bool TForm_Quorlink::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != this)
        return QMainWindow::eventFilter(watched, event);
    if (IsClickOrKey(event->type())) {
        QueuedInput.InputArrived(static_cast<QInputEvent*>(event)->timestamp());
        FSinceInput.restart();
    }
    // Key preview: the window sees its keys before the focused control.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (FormShortCut(key->key(), key->modifiers(), key->isAutoRepeat()))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm_Quorlink::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TForm_Quorlink::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        SplashScreenClose();
        FormShow();
    }
}
