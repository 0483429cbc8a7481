// Uploads from the window to the simulated instrument, as a technician runs them: the states of
// the Start button, the progress texts, the end and the new version, Stop, the reset watchdog,
// and the progress on the launcher entry of a real session bus.

#include "../portchoice/window_fixture.h"
#include "app/program_state.h"
#include "firmware_package.h"
#include "support/tick_count.h"
#include "tests/sim/sim_fixture.h"

#include <QDBusConnection>
#include <QtTest>

#include <memory>

class TestUploadWindow : public QObject {
    Q_OBJECT

public slots:
    void LauncherUpdate(const QString& uri, const QVariantMap& properties);

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void uploadTwiceAndSeeTheNewVersion();
    void stopWhileTheLoaderIsSilent_data();
    void stopWhileTheLoaderIsSilent();
    void silentLoaderEndsAnUnattendedRun();
    void resetWatchdogReportsNoAnswer();
    void lineLostDuringTransfer_data();
    void lineLostDuringTransfer();
    void lineLostAfterTheReset();
    void loaderRefusesTheFile();

private:
    // The window on COM7, the simulator at 9600 baud 8N1, with the package in the field.
    TForm_Quorlink& OpenOnSim(SimInstance& sim, const QByteArray& version);
    QString MessageText() const;

    std::unique_ptr<WindowFixture> FFixture;
    QList<QVariantMap> FLauncherUpdates;
};

void TestUploadWindow::LauncherUpdate(const QString& uri, const QVariantMap& properties) {
    if (uri == QLatin1String("application://quorlink.desktop"))
        FLauncherUpdates.append(properties);
}

void TestUploadWindow::initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    QDBusConnection dock = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "dock");
    QVERIFY(dock.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                         QStringLiteral("Update"), this,
                         SLOT(LauncherUpdate(QString, QVariantMap))));
}

void TestUploadWindow::init() {
    FFixture = std::make_unique<WindowFixture>();
    FLauncherUpdates.clear();
}

void TestUploadWindow::cleanup() {
    FFixture.reset();
    FirmwarePath.clear();
    ProcessExitCode = 0;
}

TForm_Quorlink& TestUploadWindow::OpenOnSim(SimInstance& sim, const QByteArray& version) {
    FFixture->WriteSettings("[PORTS]\nCOM7=" + QFile::encodeName(sim.link()) +
                            "\n[PORT]\nPort=7\nLastUsedPort=1\n[COM]\nDevice7=0\nBaudRate7=9600\n"
                            "Databits7=4\nParity7=0\nStopBit7=0\n");
    TForm_Quorlink& window = FFixture->OpenWindow();
    window.show();
    const QString package = sim.path("rs_fw_" + version + ".zip");
    WriteFirmwarePackage(package, FirmwareImage(20000, version));
    window.ui->Edit_FileName->setText(package);
    QTest::keyClick(window.ui->Edit_FileName, Qt::Key_Return);
    return window;
}

QString TestUploadWindow::MessageText() const {
    return FFixture->Window().ui->StatusBar1->PanelText(TPanelStatusBar::MessagePanel);
}

void TestUploadWindow::uploadTwiceAndSeeTheNewVersion() {
    SimInstance sim({});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    TGlyphButton* start = window.ui->AdvGlowButton_Start;
    // What the instrument saw tells why an upload did not end, e.g. a "*RST" that the
    // simulator read only after the line had been switched to the loader's rate.
    const auto explain = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qInfo("simulator transcript:\n%s", sim.transcript().constData());
    });

    QStringList progress;
    QString buttonAtFileInfo;
    const TVaPacketEvent packet = window.VaYModem.OnPacketEvent();
    window.VaYModem.SetOnPacketEvent([&](QObject* sender, int number, int byteCount) {
        packet(sender, number, byteCount);
        progress.append(window.ui->Label_Status->text());
    });
    const TVaFileInfoEvent fileInfo = window.VaYModem.OnFileInfo();
    window.VaYModem.SetOnFileInfo([&](QObject* sender, const QString& name, int size) {
        fileInfo(sender, name, size);
        buttonAtFileInfo = start->text() + (start->isEnabled() ? " enabled" : " disabled");
    });

    // The second upload in the same process works as the first.
    for (const QByteArray& version : {QByteArray("9.77"), QByteArray("9.78")}) {
        if (version != "9.77") {
            const QString package = sim.path("rs_fw_" + version + ".zip");
            QVERIFY(WriteFirmwarePackage(package, FirmwareImage(20000, version, 2)));
            window.ui->Edit_FileName->setText(package);
            QTest::keyClick(window.ui->Edit_FileName, Qt::Key_Return);
        }
        progress.clear();
        FLauncherUpdates.clear();
        QVERIFY(start->isEnabled());
        QTest::keyClick(&window, Qt::Key_F9);
        QCOMPARE(start->text(), QStringLiteral("Stop"));
        QCOMPARE(MessageText(), QStringLiteral("Waiting for device response (30) ..."));
        QVERIFY(!window.ui->Edit_FileName->isEnabled());

        QTRY_COMPARE_WITH_TIMEOUT(MessageText(),
                                  QStringLiteral("Starting new firmware. Please wait..."), 40000);
        QCOMPARE(buttonAtFileInfo, QStringLiteral("Wait disabled"));
        QCOMPARE(progress.first(), QStringLiteral("5% (1kB / 19kB)"));
        QCOMPARE(progress.last(), QStringLiteral("100% (19kB / 19kB)"));
        QCOMPARE(progress.size(), 20);
        QCOMPARE(start->text(), QStringLiteral("Wait"));

        QTRY_COMPARE_WITH_TIMEOUT(window.ui->Label_FWVers_1->text(), QString(version), 20000);
        QTRY_VERIFY(start->isEnabled());
        QCOMPARE(start->text(), QStringLiteral("Start"));
        QTRY_VERIFY(!window.VaComm.Active());
        QCOMPARE(sim.nextResult(1000).value("status"), QStringLiteral("ok"));
        QVERIFY(!window.ui->RichEdit_InfoRS232->toPlainText().contains("not completed"));

        // The launcher showed the whole image, then nothing.
        QTRY_VERIFY(!FLauncherUpdates.isEmpty() &&
                    !FLauncherUpdates.last().value("progress-visible").toBool());
        const auto full = std::find_if(
            FLauncherUpdates.begin(), FLauncherUpdates.end(),
            [](const QVariantMap& update) { return update.value("progress").toDouble() == 1.0; });
        QVERIFY(full != FLauncherUpdates.end());
        QVERIFY(full->value("progress-visible").toBool());
    }
    QVERIFY(FFixture->MessageBoxes.isEmpty());
}

void TestUploadWindow::stopWhileTheLoaderIsSilent_data() {
    QTest::addColumn<bool>("closeDueFirst");

    // The transfer's end reopens the port; the close that Stop arranged must come after it,
    // also when its timer is due before a slow worker has ended.
    QTest::newRow("transfer ends first") << false;
    QTest::newRow("close due first") << true;
}

void TestUploadWindow::stopWhileTheLoaderIsSilent() {
    QFETCH(bool, closeDueFirst);
    SimInstance sim({"--silent-loader"});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    TGlyphButton* start = window.ui->AdvGlowButton_Start;
    start->click();
    QCOMPARE(start->text(), QStringLiteral("Stop"));
    QVERIFY(window.VaYModem.IsActive());
    QVERIFY(!window.VaComm.OnRxBuf());

    // Held back until the worker's end has been handled.
    if (!closeDueFirst)
        window.Timer_AutoClosePort.setInterval(3600 * 1000);
    start->click();
    QCOMPARE(start->text(), QStringLiteral("Start"));
    QVERIFY(start->isEnabled());
    if (closeDueFirst) {
        // No event has been handled since Stop, so the worker's end is still to come.
        QVERIFY(window.VaYModem.IsActive());
        window.Timer_AutoClosePortTimer();
    }
    // The transfer was aborted (it sends CAN CAN then) and gave the port back.
    QTRY_VERIFY(window.ui->RichEdit_InfoRS232->toPlainText().contains(
        "Upload not completed: the transfer ended with exit code -3."));
    if (!closeDueFirst)
        window.Timer_AutoClosePort.setInterval(10);
    QTRY_VERIFY(!window.VaComm.Active());
    QVERIFY(!window.PortOpen);
    QCOMPARE(window.ui->StatusBar1->PanelText(TPanelStatusBar::PortPanel),
             QStringLiteral(" COM7 closed"));
    QVERIFY(window.VaComm.OnRxBuf());
    QVERIFY(window.VaYModem.Files().isEmpty());
    QCOMPARE(window.VaComm.Baudrate(), br9600);
    QVERIFY(FFixture->MessageBoxes.isEmpty());
}

void TestUploadWindow::silentLoaderEndsAnUnattendedRun() {
    SimInstance sim({"--silent-loader"});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    window.VaYModem.SetTimeout(300);
    // From here on the window acts as in an unattended run.
    FirmwarePath = window.ui->Edit_FileName->text().toStdString();
    window.ui->AdvGlowButton_Start->click();

    QTRY_COMPARE(ProcessExitCode, -5);
    QCOMPARE(FFixture->MessageBoxes.size(), 1);
    QCOMPARE(FFixture->MessageBoxes[0].Text,
             QStringLiteral("An error occured during communication with device. (-1)"));
    QTRY_VERIFY(window.Timer_TerminateApplication.isActive() || !window.SettingsFile);
}

void TestUploadWindow::resetWatchdogReportsNoAnswer() {
    SimInstance sim({"--silent"});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    window.OpenPort();
    // Waiting after the reset with the port switched to the loader's line.
    window.SavedLineSettings = {br9600, db8, paNone, sb1};
    window.VaComm.SetBaudrate(br57600);
    window.ui->AdvGlowButton_Start->setText(QStringLiteral("Stop"));
    window.Timer_ResetTimeout.setInterval(1200);
    window.Timer_Reset.setInterval(100);
    window.StartTick = MillisecondTick();
    window.Timer_ResetTimeout.start();
    window.Timer_Reset.start();

    QTRY_COMPARE(MessageText(), QStringLiteral("Waiting for device response (1)..."));
    QTRY_COMPARE(MessageText(), QStringLiteral("DEVICE DOES NOT RESPOND"));
    QVERIFY(!window.Timer_Reset.isActive());
    QVERIFY(!window.VaComm.Active());
    QCOMPARE(window.VaComm.Baudrate(), br9600);
    QCOMPARE(window.ui->AdvGlowButton_Start->text(), QStringLiteral("Start"));
    QVERIFY(window.ui->AdvGlowButton_Start->isEnabled());
}

void TestUploadWindow::lineLostDuringTransfer_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("pullPlug");

    QTest::newRow("instrument hangs up") << QStringList{"--hangup-after-block", "3"} << false;
    QTest::newRow("adapter pulled") << QStringList{} << true;
}

// The line goes away after the image was announced: the upload is reported as not completed, the
// window comes back to idle with the port closed, and once the instrument is back the next
// identification works in the same window.
void TestUploadWindow::lineLostDuringTransfer() {
    QFETCH(QStringList, simArgs);
    QFETCH(bool, pullPlug);
    SimInstance sim(simArgs);
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    window.Timer_CheckDevice.setInterval(100);
    window.Timer_AutodetectStop.setInterval(1500);
    const TVaPacketEvent packet = window.VaYModem.OnPacketEvent();
    window.VaYModem.SetOnPacketEvent([&](QObject* sender, int number, int byteCount) {
        packet(sender, number, byteCount);
        if (pullPlug && number == 3)
            sim.pullPlug();
    });
    window.ui->AdvGlowButton_Start->click();

    QTRY_VERIFY_WITH_TIMEOUT(window.ui->RichEdit_InfoRS232->toPlainText().contains(
                                 "Upload not completed: the transfer ended with exit code"),
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(window.ui->AdvGlowButton_Start->isEnabled(), 20000);
    QCOMPARE(window.ui->AdvGlowButton_Start->text(), QStringLiteral("Start"));
    QVERIFY(window.ui->AdvGlowButton_CheckDevice->isEnabled());
    // The identification of the new firmware found nobody.
    QCOMPARE(MessageText(), QStringLiteral("DEVICE DOES NOT RESPOND"));
    QTRY_VERIFY(!window.VaComm.Active());
    QVERIFY(!window.VaYModem.IsActive());
    QVERIFY(window.VaComm.OnRxBuf());
    QVERIFY2(FFixture->MessageBoxes.isEmpty(), qPrintable(FFixture->MessageBoxes.value(0).Text));

    QVERIFY(sim.plugIn({}));
    window.ui->AdvGlowButton_CheckDevice->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->Label_FWVers_1->text(), QStringLiteral("9.50"), 10000);
    QTRY_VERIFY(!window.VaComm.Active());
    QCOMPARE(window.ui->Label_SerNum_1->text(), QStringLiteral("SN 2041-0815"));
}

// The line goes away when the window has switched it to the loader's settings after the reset,
// before the port is reopened for the transfer: the failure is shown and the window is idle again
// at the port's own settings, not left waiting for a transfer that cannot start.
void TestUploadWindow::lineLostAfterTheReset() {
    SimInstance sim({"--hangup-at-baud", "57600"});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    window.ui->AdvGlowButton_Start->click();
    QVERIFY(sim.transcript().contains("rx \"*RST\"\n"));

    QCOMPARE(FFixture->MessageBoxes.size(), 1);
    QVERIFY2(FFixture->MessageBoxes[0].Text.startsWith("Specified device not found (COM7: "),
             qPrintable(FFixture->MessageBoxes[0].Text));
    QCOMPARE(MessageText(), FFixture->MessageBoxes[0].Text);
    QCOMPARE(window.ui->AdvGlowButton_Start->text(), QStringLiteral("Start"));
    QVERIFY(window.ui->AdvGlowButton_Start->isEnabled());
    QVERIFY(window.ui->AdvGlowButton_CheckDevice->isEnabled());
    QVERIFY(!window.VaComm.Active());
    QCOMPARE(window.VaComm.Baudrate(), br9600);
    QVERIFY(window.VaComm.OnRxBuf());
    QVERIFY(window.VaYModem.Files().isEmpty());
    QVERIFY(!window.VaYModem.IsActive());
    QVERIFY(!window.Timer_Reset.isActive());
    QVERIFY(!window.Timer_ResetTimeout.isActive());

    QVERIFY(sim.plugIn({}));
    window.ui->AdvGlowButton_CheckDevice->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->Label_FWVers_1->text(), QStringLiteral("9.50"), 10000);
}

// The loader cancels the file header: the transfer ends by itself before its file is announced,
// with neither Stop nor an error event. The window must not stay showing Stop.
void TestUploadWindow::loaderRefusesTheFile() {
    SimInstance sim({"--can-block", "0"});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    TGlyphButton* start = window.ui->AdvGlowButton_Start;
    start->click();
    QCOMPARE(start->text(), QStringLiteral("Stop"));

    const QString notCompleted =
        QStringLiteral("Upload not completed: the transfer ended with exit code -4.");
    QTRY_COMPARE_WITH_TIMEOUT(MessageText(), notCompleted, 20000);
    QVERIFY(window.ui->RichEdit_InfoRS232->toPlainText().contains(notCompleted));
    QCOMPARE(sim.nextResult(1000).value("status"), QStringLiteral("receiver-cancelled"));
    QCOMPARE(start->text(), QStringLiteral("Start"));
    QVERIFY(start->isEnabled());
    QVERIFY(window.ui->Edit_FileName->isEnabled());
    QVERIFY(!window.Timer_Reset.isActive());
    QVERIFY(!window.Timer_ResetTimeout.isActive());
    QVERIFY(!window.VaComm.Active());
    QCOMPARE(window.VaComm.Baudrate(), br9600);
    QVERIFY(window.VaComm.OnRxBuf());
    QVERIFY(window.VaYModem.Files().isEmpty());
    QVERIFY(FFixture->MessageBoxes.isEmpty());
}

QTEST_MAIN(TestUploadWindow)
#include "tst_upload_window.moc"
