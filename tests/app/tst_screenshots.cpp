// Pictures of the windows as a user sees them, rendered offscreen into the build's screenshots
// folder (or QUORLINK_SCREENSHOT_DIR): the main window idle, identifying and showing a Signal
// Generator, the main window during an upload and after it, the splash screen and the About box.
// In each, every label shows its whole text, or cuts it off with "…" and shows it whole in the
// tool tip.

#include "app/elided_label.h"
#include "app/form_about.h"
#include "tests/common/shown_text.h"
#include "tests/portchoice/window_fixture.h"
#include "tests/sim/sim_fixture.h"
#include "tests/upload/firmware_package.h"

#include <QDir>
#include <QtTest>

class TestScreenshots : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void mainWindow();
    void upload();
    void aboutBox();

private:
    void Save(QWidget& widget, const QString& name);

    QDir FFolder;
    QStringList FClipped; // by the pictures of the test function
};

namespace {

bool ShownWhole(const QLabel& label) {
    if (const auto* elided = qobject_cast<const TElidedLabel*>(&label)) {
        const QString shown = elided->ShownText();
        return label.fontMetrics().horizontalAdvance(shown) <= elided->TextArea().width() &&
               (shown == label.text() || ShownToolTip(&label) == label.text());
    }
    // Wrapped text fits when its lines fit the height, or it needs no more lines than unwrapped.
    if (label.wordWrap())
        return label.heightForWidth(label.width()) <=
               std::max(label.height(), label.heightForWidth(QWIDGETSIZE_MAX));
    return label.sizeHint().width() <= label.width();
}

// The labels of the window that cut their text off where the user cannot read the rest.
QStringList ClippedLabels(const QWidget& window) {
    QStringList clipped;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        const QString text = ShownLabelText(label);
        if (label->isVisibleTo(&window) && !text.isEmpty() && !ShownWhole(*label))
            clipped << QStringLiteral("%1 (%2 px): %3")
                           .arg(label->objectName())
                           .arg(label->width())
                           .arg(text);
    }
    return clipped;
}

} // namespace

void TestScreenshots::initTestCase() {
    const QString folder = qEnvironmentVariable("QUORLINK_SCREENSHOT_DIR", SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(folder));
    FFolder = QDir(folder);
}

void TestScreenshots::Save(QWidget& widget, const QString& name) {
    const QString path = FFolder.filePath(name + ".png");
    QVERIFY2(widget.grab().save(path), qPrintable(path));
    qInfo("%s", qPrintable(path));
    for (const QString& label : ClippedLabels(widget))
        FClipped << name + ": " + label;
}

void TestScreenshots::cleanup() {
    const QStringList clipped = std::exchange(FClipped, {});
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("\n")));
}

void TestScreenshots::mainWindow() {
    // Slow answers, so that the identification is still under way for its picture.
    SimInstance sim({"--device", "sg", "--chunk-answers", "4", "--chunk-gap", "100"});
    QVERIFY(sim.ready());
    WindowFixture fixture;
    fixture.WriteSettings("[PORTS]\nCOM7=" + sim.link().toLocal8Bit() +
                          "\n[PORT]\nPort=7\n[DEVICE]\nBackupConfig=1\n[COM]\nBaudRate7=9600\n");
    TForm_Quorlink& window = fixture.OpenWindow();
    TSplashScreen* splash = ShownSplashScreen();
    QVERIFY(splash);
    Save(*splash, "splash_screen");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Save(window, "main_window_idle");

    window.ui->AdvGlowButton_CheckDevice->click();
    QTest::qWait(350);
    QVERIFY(window.State() == WindowState::Identifying);
    Save(window, "main_window_identifying");
    QTRY_VERIFY_WITH_TIMEOUT(window.State() == WindowState::Idle, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.PortSession().Comm().Active(), 5000);
    window.ui->Showsignals1->trigger();
    Save(window, "main_window_signal_generator");
}

void TestScreenshots::upload() {
    SimInstance sim({"--version", "9.50"});
    QVERIFY(sim.ready());
    const QString package = sim.path("rs_fw_9_62.zip");
    QVERIFY(WriteFirmwarePackage(package, FirmwareImage(40 * 1024, "9.62")));
    WindowFixture fixture;
    fixture.WriteSettings("[PORTS]\nCOM7=" + sim.link().toLocal8Bit() +
                          "\n[PORT]\nPort=7\n[COM]\nBaudRate7=9600\n[DEVICE]\nFirmwareFile=" +
                          package.toLocal8Bit() + "\n");
    TForm_Quorlink& window = fixture.OpenWindow();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.AdvGlowButton_CheckDeviceClick();
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->Label_FWVers_1->text(), QStringLiteral("9.50"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.PortSession().Comm().Active(), 5000);
    // The details show the package's read-me.
    QTest::keyClick(&window, Qt::Key_F7);
    Save(window, "main_window_package_chosen");

    // The worker waits while its event is handled: the picture shows that block's progress.
    const TVaPacketEvent packet = window.Upload().VaYModem.OnPacketEvent();
    window.Upload().VaYModem.SetOnPacketEvent([&](QObject* sender, int number, int byteCount) {
        packet(sender, number, byteCount);
        if (number == 20)
            Save(window, "main_window_uploading");
    });
    QTest::keyClick(&window, Qt::Key_F9);
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->StatusBar1->PanelText(TPanelStatusBar::MessagePanel),
                              QStringLiteral("Starting new firmware. Please wait..."), 40000);
    Save(window, "main_window_starting_new_firmware");
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->Label_FWVers_1->text(), QStringLiteral("9.62"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->AdvGlowButton_Start->isEnabled(), 5000);
    Save(window, "main_window_new_version");
    QVERIFY(fixture.MessageBoxes.isEmpty());
}

void TestScreenshots::aboutBox() {
    TForm_About box(nullptr, "About", kDefaultMakerWebAddress);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    Save(box, "about_box");
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
