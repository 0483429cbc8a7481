// Pictures of the windows as a user sees them, rendered offscreen into the build's screenshots
// folder (or QUORLINK_SCREENSHOT_DIR): the main window idle, identifying and showing a Signal
// Generator, the splash screen and the About box.

#include "app/form_about.h"
#include "tests/portchoice/window_fixture.h"
#include "tests/sim/sim_fixture.h"

#include <QDir>
#include <QtTest>

class TestScreenshots : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void mainWindow();
    void aboutBox();

private:
    void Save(QWidget& widget, const QString& name);

    QDir FFolder;
};

void TestScreenshots::initTestCase() {
    const QString folder = qEnvironmentVariable("QUORLINK_SCREENSHOT_DIR", SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(folder));
    FFolder = QDir(folder);
}

void TestScreenshots::Save(QWidget& widget, const QString& name) {
    const QString path = FFolder.filePath(name + ".png");
    QVERIFY2(widget.grab().save(path), qPrintable(path));
    qInfo("%s", qPrintable(path));
}

void TestScreenshots::mainWindow() {
    // Slow answers, so that the identification is still under way for its picture.
    SimInstance sim({"--device", "sg", "--chunk-answers", "4", "--chunk-gap", "100"});
    QVERIFY(sim.ready());
    WindowFixture fixture;
    fixture.WriteSettings("[PORTS]\nCOM7=" + sim.link().toLocal8Bit() +
                          "\n[PORT]\nPort=7\n[DEVICE]\nBackupConfig=1\n[COM]\nBaudRate7=9600\n");
    TForm_Quorlink& window = fixture.OpenWindow();
    Save(*window.SplashScreen, "splash_screen");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Save(window, "main_window_idle");

    window.ui->AdvGlowButton_CheckDevice->click();
    QTest::qWait(350);
    QVERIFY(window.IdentStage != 0);
    Save(window, "main_window_identifying");
    QTRY_COMPARE_WITH_TIMEOUT(window.IdentStage, 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.VaComm.Active(), 5000);
    window.ui->Showsignals1->trigger();
    Save(window, "main_window_signal_generator");
}

void TestScreenshots::aboutBox() {
    TForm_About box(nullptr, "About", kDefaultMakerWebAddress);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    Save(box, "about_box");
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
