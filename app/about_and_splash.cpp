// The main window's splash screen while it starts, and the About box it opens.

#include "app/form_about.h"
#include "app/form_quorlink.h"
#include "app/splash_screen.h"
#include "support/exe_version.h"

#include <QScreen>

// Each call builds a new splash screen in SplashScreen, replacing any earlier one. It fills the
// screen from the running program's version record and centres its frame on the available area of
// the screen the main window is on, before showing and repainting it.
void TForm_Quorlink::ShowSplashScreen() {
    SplashScreen = std::make_unique<TSplashScreen>();
    SplashScreen->SplashScreenBeforeShow(CExeVersion());
    QRect frame = SplashScreen->frameGeometry();
    frame.moveCenter(screen()->availableGeometry().center());
    SplashScreen->move(frame.topLeft());
    SplashScreen->show();
    SplashScreen->Repaint();
}

// Once the splash is closed or was never shown, SplashScreen is null and status text is dropped.
void TForm_Quorlink::ShowSplashStatus(const QString& html) {
    if (!SplashScreen)
        return;
    SplashScreen->SetItemText(TSplashScreen::StatusItem, html);
    SplashScreen->Repaint();
}

void TForm_Quorlink::SplashScreenClose() {
    if (!SplashScreen)
        return;
    // reset destroys the splash and leaves SplashScreen null, so later status and close calls
    // return at once.
    SplashScreen.reset();
    activateWindow();
}

void TForm_Quorlink::ConnectAboutHandlers() {
    connect(ui->Image_Logo_1, &TPictureLabel::doubleClicked, this,
            &TForm_Quorlink::Image_Logo_1DblClick);
    connect(ui->StatusBar1, &TPanelStatusBar::doubleClicked, this,
            &TForm_Quorlink::StatusBar1DblClick);
}

void TForm_Quorlink::Image_Logo_1DblClick() {
    ShowAboutBox();
}

void TForm_Quorlink::StatusBar1DblClick(const QPoint& position) {
    // Walks the panels rightwards from VersionPanel, adding each width to the running right edge,
    // until x lies left of that edge or PortPanel is reached. With widths 80 and 120, x=50 stays
    // on VersionPanel and x=90 moves to the next panel. Only a click in the version panel opens
    // the box.
    int panel = TPanelStatusBar::VersionPanel;
    int right = ui->StatusBar1->PanelWidth(TPanelStatusBar::VersionPanel);
    while (position.x() >= right && panel < TPanelStatusBar::PortPanel) {
        ++panel;
        right += ui->StatusBar1->PanelWidth(static_cast<TPanelStatusBar::Panel>(panel));
    }
    if (panel == TPanelStatusBar::VersionPanel)
        ShowAboutBox();
}

void TForm_Quorlink::ShowAboutBox() {
    if (!Allows(UserAction::About))
        return;
    // Any earlier box is dropped first. The ABOUT/WebAddress setting is read only when a settings
    // file exists, and MakerWebAddress swaps an unusable value for the default; exec runs the box
    // modally and it is destroyed when exec returns.
    Form_About.reset();
    const QString configured =
        SettingsFile ? QString::fromLocal8Bit(SettingsFile->File().ReadValue("ABOUT", "WebAddress"))
                     : QString();
    Form_About =
        std::make_unique<TForm_About>(this, QStringLiteral("About"), MakerWebAddress(configured));
    Form_About->exec();
    Form_About.reset();
}
