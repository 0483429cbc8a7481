// The About box and the splash screen: texts from the version record, the gestures that open the
// box and the ways it closes, and the splash screen while the window starts.

#include "app/form_about.h"
#include "app/splash_screen.h"
#include "app/version_texts.h"
#include "support/exe_version.h"
#include "tests/portchoice/window_fixture.h"
#include "ui_form_about.h"

#include <QDesktopServices>
#include <QtTest>

#include <functional>

// Records the web addresses that the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void open(const QUrl& url) { Opened.append(url); }
};

class TestAbout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void versionTexts_data();
    void versionTexts();
    void productNameWithoutSlash();
    void gesturesOpenTheBox_data();
    void gesturesOpenTheBox();
    void waysToClose_data();
    void waysToClose();
    void webAddress_data();
    void webAddress();
    void splashWhileStarting();

private:
    // Receives each http and https address that the program passes to the desktop services during
    // the run, so no browser starts.
    UrlRecorder FUrls;
};

// The handler is found by slot name and stays registered for every test, so it is set once here
// rather than per test.
void TestAbout::initTestCase() {
    QDesktopServices::setUrlHandler("https", &FUrls, "open");
    QDesktopServices::setUrlHandler("http", &FUrls, "open");
}

void TestAbout::cleanupTestCase() {
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
}

void TestAbout::versionTexts_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("version");

    QTest::newRow("5.5.0.0") << ABOUT_FIXTURE_5500 << "v. 5.05";
    QTest::newRow("5.5.1.0") << ABOUT_FIXTURE_5510 << "v. 5.05.01";
    QTest::newRow("5.10.2.0") << ABOUT_FIXTURE_51020 << "v. 5.10.02";
    QTest::newRow("5.12.13.0") << ABOUT_FIXTURE_51213 << "v. 5.12.13";
}

void TestAbout::versionTexts() {
    QFETCH(QString, executable);
    QFETCH(QString, version);

    TForm_About box(nullptr, "About", "https://example.com", executable.toStdString());
    box.show();
    QCOMPARE(box.windowTitle(), QStringLiteral("About"));
    QCOMPARE(box.ui->Label_Version->text(), version);
    QCOMPARE(box.ui->Label_ProductName->text(), QStringLiteral("MARLOVEX"));
    QCOMPARE(box.ui->Label_ProductName2->text(), QStringLiteral("Quorlink"));
    QCOMPARE(box.ui->Label_Copyright->text(),
             QStringLiteral("Copyright (C) 2026 MARLOVEX. All rights reserved."));
    // The splash screen builds its version line from the same record, wrapped in fixed HTML whose
    // closing tags are expected in exactly the order shown.
    QCOMPARE(SplashVersionHtml(CExeVersion(executable.toStdString())),
             "<FONT size=\"18\" face=\"Arial\"><P align=\"center\"><B>" + version +
                 "</FONT></P></B>");
}

void TestAbout::productNameWithoutSlash() {
    TForm_About box(nullptr, "About", "https://example.com", ABOUT_FIXTURE_NO_SLASH);
    box.show();
    // Without a slash the whole name goes to the first label and the second stays empty.
    QCOMPARE(box.ui->Label_ProductName->text(), QStringLiteral("Quorlink Service Tool"));
    QVERIFY(box.ui->Label_ProductName2->text().isEmpty());
    // A slash with a blank on only one side gives the pairs shown, with one part empty each time.
    QCOMPARE(SplitProductName("A /B"), (std::pair<std::string, std::string>{"A", ""}));
    QCOMPARE(SplitProductName("/ B"), (std::pair<std::string, std::string>{"", "B"}));
}

void TestAbout::gesturesOpenTheBox_data() {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("opens");

    // Only the logo and the version panel open the box; double-clicks on later panels or past the
    // last one do not.
    QTest::newRow("logo") << "logo" << true;
    QTest::newRow("version panel") << "version panel" << true;
    QTest::newRow("message panel") << "message panel" << false;
    QTest::newRow("port panel") << "port panel" << false;
    QTest::newRow("beyond the last panel") << "beyond" << false;
}

void TestAbout::gesturesOpenTheBox() {
    QFETCH(QString, gesture);
    QFETCH(bool, opens);

    WindowFixture fixture;
    fixture.WriteSettings("[ABOUT]\nWebAddress=https://example.com/service\n");
    TForm_Quorlink& window = fixture.OpenWindow();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TPanelStatusBar* bar = window.ui->StatusBar1;
    // Widths are read at run time so the click points follow the layout: one pixel before and
    // after the version panel's right edge, the middle of the port panel, and five pixels past it.
    const int version = bar->PanelWidth(TPanelStatusBar::VersionPanel);
    const int message = bar->PanelWidth(TPanelStatusBar::MessagePanel);
    const int port = bar->PanelWidth(TPanelStatusBar::PortPanel);
    const std::map<QString, int> x{{"version panel", version - 1},
                                   {"message panel", version + 1},
                                   {"port panel", version + message + port / 2},
                                   {"beyond", version + message + port + 5}};

    QString link;
    // The box runs modally, so the double-click does not return until it closes; this zero-delay
    // timer fires inside that modal loop, reads the link and closes the box. With no modal widget
    // it leaves link empty.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<TForm_About*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        link = box->ui->Label_Link->text();
        box->close();
    });
    if (gesture == "logo")
        QTest::mouseDClick(window.ui->Image_Logo_1, Qt::LeftButton);
    else
        QTest::mouseDClick(bar, Qt::LeftButton, {}, QPoint(x.at(gesture), bar->height() / 2));
    // Lets the timer fire when no modal loop ran it, so it is not left pending into the next row.
    QCoreApplication::processEvents();
    QCOMPARE(link, opens ? QStringLiteral("https://example.com/service") : QString());
    QVERIFY(window.findChildren<TForm_About*>().isEmpty());
}

void TestAbout::waysToClose_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("opensLink");

    // Activating the link opens the address and closes the box; Escape closes without opening it;
    // Ctrl+Escape is not taken as Escape.
    QTest::newRow("click on the link") << "click" << true << true;
    QTest::newRow("double-click on the link") << "double-click" << true << true;
    QTest::newRow("Escape") << "Escape" << true << false;
    QTest::newRow("Ctrl+Escape") << "Ctrl+Escape" << false << false;
    QTest::newRow("close button") << "close" << true << false;
}

void TestAbout::waysToClose() {
    QFETCH(QString, way);
    QFETCH(bool, closes);
    QFETCH(bool, opensLink);

    FUrls.Opened.clear();
    TForm_About box(nullptr, "About", "https://example.com/about");
    bool stillShown = true;
    // Queued before exec, so it runs inside the dialog's own loop: it performs the gesture, notes
    // whether the box is still visible, then closes it anyway so exec returns even when the
    // gesture left it open.
    QTimer::singleShot(0, [&] {
        if (way == "click")
            QTest::mouseClick(box.ui->Label_Link, Qt::LeftButton);
        else if (way == "double-click")
            QTest::mouseDClick(box.ui->Label_Link, Qt::LeftButton);
        else if (way == "Escape")
            QTest::keyClick(&box, Qt::Key_Escape);
        else if (way == "Ctrl+Escape")
            QTest::keyClick(&box, Qt::Key_Escape, Qt::ControlModifier);
        else
            box.close();
        stillShown = box.isVisible();
        box.close();
    });
    box.exec();
    QCOMPARE(stillShown, !closes);
    // FUrls is cleared above, so it holds the address only when this row activated the link.
    QCOMPARE(FUrls.Opened.isEmpty(), !opensLink);
    if (opensLink)
        QCOMPARE(FUrls.Opened.first(), QUrl("https://example.com/about"));
}

void TestAbout::webAddress_data() {
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("opened");

    // Blank addresses and schemes other than http and https fall back to the default; blanks
    // around an accepted address are trimmed.
    const QString fallback = kDefaultMakerWebAddress;
    QTest::newRow("https") << "https://example.com/x"
                           << "https://example.com/x";
    QTest::newRow("http, blanks") << " http://example.com "
                                  << "http://example.com";
    QTest::newRow("none") << "" << fallback;
    QTest::newRow("local file") << "file:///usr/bin/xterm" << fallback;
    QTest::newRow("no scheme") << "/usr/bin/xterm" << fallback;
    QTest::newRow("other scheme") << "javascript:alert(1)" << fallback;
}

void TestAbout::webAddress() {
    QFETCH(QString, configured);
    QTEST(MakerWebAddress(configured), "opened");
}

void TestAbout::splashWhileStarting() {
    WindowFixture fixture;
    // Port=3 with LastUsedPort=1 makes the start-up scan name COM3 in the splash screen's status
    // line.
    fixture.WriteSettings("[PORT]\nPort=3\nLastUsedPort=1\n");
    TForm_Quorlink& window = fixture.OpenWindow();
    // The splash screen is up once the window is built, before the window is shown.
    TSplashScreen* splash = ShownSplashScreen();
    QVERIFY(splash);
    QVERIFY(splash->isVisible());
    QCOMPARE(splash->size(), QSize(540, 214));
    QCOMPARE(
        splash->ItemText(TSplashScreen::FamilyItem),
        QStringLiteral("<FONT size=\"18\" face=\"Arial\"><P align=\"center\"><B>MARLOVEX</FONT>"
                       "</P></B>"));
    QCOMPARE(
        splash->ItemText(TSplashScreen::NameItem),
        QStringLiteral("<FONT size=\"14\" face=\"Arial\"><P align=\"center\"><B>Quorlink</FONT>"
                       "</P></B>"));
    // Compared with CExeVersion's default result rather than fixed text, so the test does not
    // depend on the build's version numbers.
    QCOMPARE(splash->ItemText(TSplashScreen::VersionItem), SplashVersionHtml(CExeVersion()));
    QCOMPARE(splash->ItemText(TSplashScreen::StatusItem),
             QStringLiteral("<P align=\"center\"><FONT face=\"Arial\" size=\"10\">Scanning COM3 "
                            "port</FONT></P>"));
    window.show();
    // Showing the window takes the splash screen down.
    QVERIFY(!ShownSplashScreen());
}

// QTEST_MAIN builds a QApplication, which the widgets and modal dialogs need.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
