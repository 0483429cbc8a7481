// Uploads from the window to the simulated instrument, as a technician runs them: the states of
// the Start button, the progress texts, the end and the new version, Stop, the reset watchdog,
// and the progress on the launcher entry of a real session bus.

#include "../portchoice/window_fixture.h"
#include "app/program_state.h"
#include "firmware_package.h"
#include "tests/sim/sim_fixture.h"

#include <QDBusConnection>
#include <QtTest>

#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The port's lock held by another run, as an unattended run holds it: a process of its own, since
// the lock belongs to a process.
class OtherRunsLock {
public:
    explicit OtherRunsLock(const QString& path) {
        const QByteArray file = QFile::encodeName(path);
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(FRelease, O_CLOEXEC) != 0)
            return;
        FChild = ::fork();
        if (FChild == 0) {
            // Only what is safe after a fork of a process with threads. The release end closed
            // here too lets the read below end when the parent closes its own.
            ::close(FRelease[1]);
            ::close(ready[0]);
            const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            const char held = fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0 ? 1 : 0;
            [[maybe_unused]] const ssize_t told = ::write(ready[1], &held, 1);
            char any;
            [[maybe_unused]] const ssize_t released = ::read(FRelease[0], &any, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(FRelease[0]);
        char held = 0;
        FHeld = ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
    }
    ~OtherRunsLock() {
        ::close(FRelease[1]);
        if (FChild > 0)
            ::waitpid(FChild, nullptr, 0);
    }
    bool Held() const { return FHeld; }

private:
    int FRelease[2] = {-1, -1};
    pid_t FChild = -1;
    bool FHeld = false;
};

} // namespace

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
    void resetWaitBlocksBackupAndSettings();
    void silentLoaderEndsAnUnattendedRun();
    void resetWatchdogReportsNoAnswer();
    void transferFailsAfterTheAnnouncement_data();
    void transferFailsAfterTheAnnouncement();
    void lineLostAfterTheReset();
    void loaderRefusesTheFile();
    void startEndsARunningIdentification();
    void startWhileAStoppedTransferEnds();
    void startFromTheFileNameField_data();
    void startFromTheFileNameField();
    void startRefusesWhatCannotBeSent_data();
    void startRefusesWhatCannotBeSent();
    void actionQueuedBehindAReload_data();
    void actionQueuedBehindAReload();
    void inputGivenWhileBusy_data();
    void inputGivenWhileBusy();
    void cancelTheIdentificationAfterAnUpload();
    void closeDueWhileStartAsks();
    void closeDuringATransfer();
    void portHeldByAnotherRun_data();
    void portHeldByAnotherRun();

private:
    // The window on COM7, the simulator at 9600 baud 8N1, with the package in the field.
    TForm_Quorlink& OpenOnSim(SimInstance& sim, const QByteArray& version);
    // An image of no known file type in the field, as typed; Start asks about it.
    static bool PutBareImage(SimInstance& sim, TForm_Quorlink& window);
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
    UnattendedOutcome = {};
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

bool TestUploadWindow::PutBareImage(SimInstance& sim, TForm_Quorlink& window) {
    const QString image = sim.path("image.bin");
    const QByteArray bytes = FirmwareImage(2000, "9.79");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    window.ui->Edit_FileName->setText(image);
    return true;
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
    const TVaPacketEvent packet = window.Upload().VaYModem.OnPacketEvent();
    window.Upload().VaYModem.SetOnPacketEvent([&](QObject* sender, int number, int byteCount) {
        packet(sender, number, byteCount);
        progress.append(window.ui->Label_Status->text());
    });
    const TVaFileInfoEvent fileInfo = window.Upload().VaYModem.OnFileInfo();
    window.Upload().VaYModem.SetOnFileInfo([&](QObject* sender, const QString& name, int size) {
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
        QTRY_VERIFY(!window.PortSession().Comm().Active());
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
    QVERIFY(window.Upload().VaYModem.IsActive());
    QVERIFY(!window.PortSession().Comm().OnRxBuf());

    // Held back until the worker's end has been handled.
    if (!closeDueFirst)
        window.PortSession().AutoCloseTimer().setInterval(3600 * 1000);
    start->click();
    QCOMPARE(start->text(), QStringLiteral("Start"));
    // Nothing starts until the cancel is out.
    QVERIFY(window.State() == WindowState::Stopping);
    QVERIFY(!start->isEnabled());
    if (closeDueFirst) {
        // No event has been handled since Stop, so the worker's end is still to come.
        QVERIFY(window.Upload().VaYModem.IsActive());
        window.PortSession().Timer_AutoClosePortTimer();
    }
    // The transfer was aborted (it sends CAN CAN then) and gave the port back.
    QTRY_VERIFY(window.ui->RichEdit_InfoRS232->toPlainText().contains(
        "Upload not completed: the transfer ended with exit code -3."));
    if (!closeDueFirst)
        window.PortSession().AutoCloseTimer().setInterval(10);
    QTRY_VERIFY(!window.PortSession().Comm().Active());
    QVERIFY(!window.PortSession().IsOpen());
    QCOMPARE(window.ui->StatusBar1->PanelText(TPanelStatusBar::PortPanel),
             QStringLiteral(" COM7 closed"));
    QVERIFY(window.PortSession().Comm().OnRxBuf());
    QVERIFY(window.Upload().VaYModem.Files().isEmpty());
    QCOMPARE(window.PortSession().Comm().Baudrate(), br9600);
    QVERIFY(FFixture->MessageBoxes.isEmpty());
    QVERIFY(window.State() == WindowState::Idle);
    QVERIFY(start->isEnabled());
}

// From Start on, while the window waits for the loader after the reset, the port settings are
// out of reach and no readout can start.
void TestUploadWindow::resetWaitBlocksBackupAndSettings() {
    SimInstance sim({"--silent-loader"});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    window.ui->AdvGlowButton_CheckDevice->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.State() == WindowState::Idle, 10000);
    QVERIFY(window.ui->AdvGlowButton_BackupConfig->isEnabled());
    QVERIFY(FFixture->SettingsEntryEnabled());

    TGlyphButton* start = window.ui->AdvGlowButton_Start;
    start->click();
    QCOMPARE(start->text(), QStringLiteral("Stop"));
    QVERIFY(!window.ui->AdvGlowButton_BackupConfig->isEnabled());
    QVERIFY(!FFixture->SettingsEntryEnabled());
    start->click();
    QTRY_VERIFY(!window.PortSession().Comm().Active());
    // The instrument is in its loader after the reset: its answers no longer hold, and no
    // readout is offered until it has been identified again.
    QVERIFY(window.ui->Label_DevType_1->text().isEmpty());
    QVERIFY(!window.ui->AdvGlowButton_BackupConfig->isEnabled());
    QVERIFY(FFixture->SettingsEntryEnabled());
}

void TestUploadWindow::silentLoaderEndsAnUnattendedRun() {
    SimInstance sim({"--silent-loader"});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    window.Upload().VaYModem.SetTimeout(300);
    // From here on the window acts as in an unattended run.
    FirmwarePath = window.ui->Edit_FileName->text().toStdString();
    window.Upload().SetUnattended(true);
    window.ui->AdvGlowButton_Start->click();

    const std::string error = "An error occured during communication with device. (-1)";
    QTRY_COMPARE(UnattendedOutcome.Cause(), error);
    QCOMPARE(UnattendedOutcome.ExitCode(), -5);
    QCOMPARE(FFixture->MessageBoxes.size(), 1);
    QCOMPARE(FFixture->MessageBoxes[0].Text, QString::fromStdString(error));
    QTRY_VERIFY(window.UnattendedRun().Timer_TerminateApplication.isActive() || !window.SettingsFile);
}

void TestUploadWindow::resetWatchdogReportsNoAnswer() {
    SimInstance sim({"--silent"});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    window.PortSession().OpenPort();
    // Waiting after the reset with the port switched to the loader's line.
    window.Upload().RememberPortLine();
    window.PortSession().Comm().SetBaudrate(br57600);
    window.ui->AdvGlowButton_Start->setText(QStringLiteral("Stop"));
    window.Upload().Timer_ResetTimeout.setInterval(1200);
    window.Upload().Timer_Reset.setInterval(100);
    window.Upload().ArmResetWatchdog();

    QTRY_COMPARE(MessageText(), QStringLiteral("Waiting for device response (1)..."));
    QTRY_COMPARE(MessageText(), QStringLiteral("DEVICE DOES NOT RESPOND"));
    QVERIFY(!window.Upload().Timer_Reset.isActive());
    QVERIFY(!window.PortSession().Comm().Active());
    QCOMPARE(window.PortSession().Comm().Baudrate(), br9600);
    QCOMPARE(window.ui->AdvGlowButton_Start->text(), QStringLiteral("Start"));
    QVERIFY(window.ui->AdvGlowButton_Start->isEnabled());
}

void TestUploadWindow::transferFailsAfterTheAnnouncement_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("pullPlug");
    QTest::addColumn<QString>("errorBox");

    QTest::newRow("instrument cancels") << QStringList{"--can-block", "3"} << false << QString();
    QTest::newRow("block refused") << QStringList{"--nak-blocks", "3"} << false
                                   << "An error occured during communication with device. (-15)";
    QTest::newRow("instrument hangs up")
        << QStringList{"--hangup-after-block", "3"} << false << QString();
    QTest::newRow("adapter pulled") << QStringList{} << true << QString();
}

// The transfer fails after the image was announced: the reason goes to the status bar and stays
// there, no new firmware is awaited, and the window is idle again with the port closed (left open
// at the loader's line after an error box). Once a lost instrument is back, the next
// identification works in the same window.
void TestUploadWindow::transferFailsAfterTheAnnouncement() {
    QFETCH(QStringList, simArgs);
    QFETCH(bool, pullPlug);
    QFETCH(QString, errorBox);
    SimInstance sim(simArgs);
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    window.Upload().Timer_TransferEnd.setInterval(20);
    window.IdentificationSession().CheckDeviceTimer().setInterval(20);
    QStringList messages;
    const TVaPacketEvent packet = window.Upload().VaYModem.OnPacketEvent();
    window.Upload().VaYModem.SetOnPacketEvent([&](QObject* sender, int number, int byteCount) {
        packet(sender, number, byteCount);
        messages.append(MessageText());
        if (pullPlug && number == 3)
            sim.pullPlug();
    });
    window.ui->AdvGlowButton_Start->click();

    QTRY_VERIFY_WITH_TIMEOUT(window.ui->RichEdit_InfoRS232->toPlainText().contains(
                                 "Upload not completed: the transfer ended with exit code"),
                             20000);
    const QString failure = window.ui->RichEdit_InfoRS232->toPlainText().split('\n').last();
    QCOMPARE(MessageText(), failure);
    // Longer than the end of a good transfer takes to reach the identification.
    QTest::qWait(300);
    QCOMPARE(MessageText(), failure);
    QVERIFY(!messages.contains(QStringLiteral("Starting new firmware. Please wait...")));
    QVERIFY(!window.Upload().Timer_TransferEnd.isActive());
    QVERIFY(!window.IdentificationSession().CheckDeviceTimer().isActive());
    QVERIFY(!window.IdentificationSession().WatchdogTimer().isActive());
    QCOMPARE(window.ui->AdvGlowButton_Start->text(), QStringLiteral("Start"));
    QVERIFY(window.ui->AdvGlowButton_Start->isEnabled());
    QVERIFY(window.ui->AdvGlowButton_CheckDevice->isEnabled());
    QVERIFY(!window.Upload().VaYModem.IsActive());
    QVERIFY(window.PortSession().Comm().OnRxBuf());
    QCOMPARE(FFixture->MessageBoxes.size(), errorBox.isEmpty() ? 0 : 1);
    if (!errorBox.isEmpty()) {
        QCOMPARE(FFixture->MessageBoxes[0].Text, errorBox);
        return;
    }
    QTRY_VERIFY(!window.PortSession().Comm().Active());
    QCOMPARE(window.PortSession().Comm().Baudrate(), br9600);
    if (!pullPlug && !simArgs.contains("--hangup-after-block"))
        return;

    QVERIFY(sim.plugIn({}));
    window.ui->AdvGlowButton_CheckDevice->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->Label_FWVers_1->text(), QStringLiteral("9.50"), 10000);
    QTRY_VERIFY(!window.PortSession().Comm().Active());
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
    QVERIFY(!window.PortSession().Comm().Active());
    QCOMPARE(window.PortSession().Comm().Baudrate(), br9600);
    QVERIFY(window.PortSession().Comm().OnRxBuf());
    QVERIFY(window.Upload().VaYModem.Files().isEmpty());
    QVERIFY(!window.Upload().VaYModem.IsActive());
    QVERIFY(!window.Upload().Timer_Reset.isActive());
    QVERIFY(!window.Upload().Timer_ResetTimeout.isActive());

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
    QVERIFY(!window.Upload().Timer_Reset.isActive());
    QVERIFY(!window.Upload().Timer_ResetTimeout.isActive());
    QVERIFY(!window.PortSession().Comm().Active());
    QCOMPARE(window.PortSession().Comm().Baudrate(), br9600);
    QVERIFY(window.PortSession().Comm().OnRxBuf());
    QVERIFY(window.Upload().VaYModem.Files().isEmpty());
    QVERIFY(FFixture->MessageBoxes.isEmpty());
}

// F5, then Start before the instrument has answered (an instrument still in its loader never
// does): the identification ends, and its watchdog cannot return the window to idle in the middle
// of the upload.
void TestUploadWindow::startEndsARunningIdentification() {
    SimInstance sim({});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    // Due in the middle of the upload.
    window.IdentificationSession().WatchdogTimer().setInterval(2000);
    window.IdentificationSession().CheckDeviceTimer().setInterval(100);
    TGlyphButton* start = window.ui->AdvGlowButton_Start;
    QTest::keyClick(&window, Qt::Key_F5);
    QVERIFY(window.IdentificationSession().WatchdogTimer().isActive());

    start->click();
    QCOMPARE(start->text(), QStringLiteral("Stop"));
    QVERIFY(!window.IdentificationSession().WatchdogTimer().isActive());
    QVERIFY(!window.Timer_Autodetect.isActive());
    QVERIFY(window.ui->Image_AutodetectPicture->isHidden());
    QCOMPARE(window.IdentificationSession().Stage(), 0);

    QStringList states;
    const TVaPacketEvent packet = window.Upload().VaYModem.OnPacketEvent();
    window.Upload().VaYModem.SetOnPacketEvent([&](QObject* sender, int number, int byteCount) {
        packet(sender, number, byteCount);
        states.append(start->text() + (start->isEnabled() ? " enabled" : " disabled"));
    });
    QTRY_COMPARE_WITH_TIMEOUT(MessageText(),
                              QStringLiteral("Starting new firmware. Please wait..."), 40000);
    QVERIFY(!states.isEmpty());
    QCOMPARE(states.count(QStringLiteral("Wait disabled")), states.size());
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->Label_FWVers_1->text(), QStringLiteral("9.77"), 20000);
    QCOMPARE(sim.nextResult(1000).value("status"), QStringLiteral("ok"));
}

// Stop shows Start again while the stopped transfer is still ending: a Start then must neither
// write a reset into the line nor take the receive handler that the transfer gives back.
void TestUploadWindow::startWhileAStoppedTransferEnds() {
    SimInstance sim({"--silent-loader"});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    TGlyphButton* start = window.ui->AdvGlowButton_Start;
    start->click();
    start->click();
    QCOMPARE(start->text(), QStringLiteral("Start"));
    // No event has been handled since Stop, so the worker's end is still to come.
    QVERIFY(window.Upload().VaYModem.IsActive());
    const QString message = MessageText();

    QVERIFY_THROWS_NO_EXCEPTION(window.AdvGlowButton_StartClick());
    QCOMPARE(MessageText(), message);
    QCOMPARE(start->text(), QStringLiteral("Start"));
    QVERIFY(window.State() == WindowState::Stopping);
    QVERIFY(!window.Upload().Timer_ResetTimeout.isActive());

    QTRY_VERIFY(!window.Upload().VaYModem.IsActive());
    QTRY_VERIFY(!window.PortSession().Comm().Active());
    QVERIFY(window.PortSession().Comm().OnRxBuf());
    QVERIFY(window.Upload().VaYModem.Files().isEmpty());
    QCOMPARE(sim.transcript().count("rx \"*RST\""), 1);
}

void TestUploadWindow::startFromTheFileNameField_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("package");

    QTest::newRow("bare image, confirmed") << "image.bin" << false;
    QTest::newRow("package of another name") << "firmware.zip" << true;
}

// The path typed and Start clicked (or F9) while the field has the focus: Start disabling the
// field moves the focus away, which is no leaving of the field by the user.
void TestUploadWindow::startFromTheFileNameField() {
    QFETCH(QString, name);
    QFETCH(bool, package);
    SimInstance sim({"--silent-loader"});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    const QString path = sim.path(name);
    const QByteArray image = FirmwareImage(2000, "9.79");
    if (package) {
        QVERIFY(WriteFirmwarePackage(path, image));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(image);
    }
    SetMessageBoxAnswerer([this](const MessageBoxRequest& request) {
        FFixture->MessageBoxes.append(request);
        return QMessageBox::Yes;
    });
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QLineEdit* field = window.ui->Edit_FileName;
    field->setFocus();
    QVERIFY(field->hasFocus());
    field->setText(path);
    // The log's changes by one preparation of the file; Start makes no more.
    int logChanges = 0;
    const QMetaObject::Connection counting = connect(
        window.ui->RichEdit_InfoRS232, &QTextEdit::textChanged, this, [&] { ++logChanges; });
    window.Upload().PreparePackage(QFile::encodeName(path).toStdString());
    const int preparation = logChanges;
    logChanges = 0;

    TGlyphButton* start = window.ui->AdvGlowButton_Start;
    start->click();
    disconnect(counting);
    QCOMPARE(logChanges, preparation);
    QVERIFY(!field->hasFocus());
    // Stop stays possible during the wait for the loader.
    QCOMPARE(start->text(), QStringLiteral("Stop"));
    QVERIFY(start->isEnabled());
    QVERIFY(window.ui->Label_Status->isVisible());
    QCOMPARE(FFixture->MessageBoxes.size(), package ? 0 : 1);

    start->click();
    QCOMPARE(start->text(), QStringLiteral("Start"));
    QTRY_VERIFY(!window.Upload().VaYModem.IsActive());
}

void TestUploadWindow::startRefusesWhatCannotBeSent_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a folder") << "image"
                              << "is a folder";
    QTest::newRow("an empty file") << "empty.bin"
                                   << "is empty";
    QTest::newRow("a missing file") << "none.bin"
                                    << "does not exist";
}

// A file that cannot be sent is refused before the instrument is reset, even when the question
// for an unknown file type would be answered Yes; the status bar says why.
void TestUploadWindow::startRefusesWhatCannotBeSent() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    SimInstance sim({});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    QVERIFY(QDir(sim.path(".")).mkdir("image"));
    QVERIFY(QFile(sim.path("empty.bin")).open(QIODevice::WriteOnly));
    SetMessageBoxAnswerer([this](const MessageBoxRequest& request) {
        FFixture->MessageBoxes.append(request);
        return QMessageBox::Yes;
    });

    window.ui->Edit_FileName->setText(sim.path(name));
    window.ui->AdvGlowButton_Start->click();
    QCOMPARE(MessageText(),
             QStringLiteral("The firmware file \"%1\" %2.").arg(sim.path(name), reason));
    QVERIFY(FFixture->MessageBoxes.isEmpty());
    QCOMPARE(window.ui->AdvGlowButton_Start->text(), QStringLiteral("Start"));
    QVERIFY(!window.Upload().VaYModem.IsActive());
    // The identification's query goes out behind a reset, had one been written, even a late one:
    // once the instrument has read either, it has read the reset.
    window.ui->AdvGlowButton_CheckDevice->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        sim.transcript().contains("rx \"*IDN?\"") || sim.transcript().contains("*RST"), 10000);
    QVERIFY2(!sim.transcript().contains("*RST"), sim.transcript().constData());
}

void TestUploadWindow::actionQueuedBehindAReload_data() {
    QTest::addColumn<QString>("action");

    QTest::newRow("F9") << "F9";
    QTest::newRow("port list") << "port list";
    QTest::newRow("device list") << "device list";
    QTest::newRow("F6") << "F6";
    QTest::newRow("close") << "close";
}

// Device Info Reload, and the technician's next action queued behind it ("refresh, then start").
// Start takes the port over and the reload asks nothing more; a change of port, device kind or
// file waits until the reload has ended; a close ends it where it stands.
void TestUploadWindow::actionQueuedBehindAReload() {
    QFETCH(QString, action);
    SimInstance sim({"--line-rate", "--reset-delay", "100", "--boot-delay", "100"});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    window.Upload().Timer_TransferEnd.setInterval(20);
    window.IdentificationSession().CheckDeviceTimer().setInterval(300);
    const QString package = window.ui->Edit_FileName->text();
    const auto explain = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qInfo("simulator transcript:\n%s", sim.transcript().constData());
    });
    // A dialog opened meanwhile is noted and closed: nobody is there to answer it.
    QStringList dialogs;
    QTimer dialogWatch;
    connect(&dialogWatch, &QTimer::timeout, this, [&dialogs] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            dialogs.append(QString::fromLatin1(dialog->metaObject()->className()));
            dialog->close();
        }
    });
    dialogWatch.start(20);
    int identStageInTransfer = 0;
    const TVaPacketEvent packet = window.Upload().VaYModem.OnPacketEvent();
    window.Upload().VaYModem.SetOnPacketEvent([&](QObject* sender, int number, int byteCount) {
        packet(sender, number, byteCount);
        identStageInTransfer =
            std::max(identStageInTransfer, window.IdentificationSession().Stage());
    });

    bool listsEnabled = true;
    bool acted = false;
    QTimer::singleShot(0, &window, [&] {
        acted = true;
        QComboBox* ports = window.ui->ComboBox_ComTest;
        QComboBox* kinds = window.ui->ComboBox_Device;
        listsEnabled = ports->isEnabled() || kinds->isEnabled();
        if (action == "F9") {
            QTest::keyClick(&window, Qt::Key_F9);
        } else if (action == "port list") {
            // To NONE, above COM7.
            QTest::keyClick(ports, Qt::Key_Up);
        } else if (action == "device list") {
            QTest::keyClick(kinds, Qt::Key_Down);
        } else if (action == "F6") {
            QTest::keyClick(&window, Qt::Key_F6);
        } else {
            window.close();
        }
    });
    window.ui->AdvGlowButton_CheckDevice->click();
    QTRY_VERIFY(acted);

    if (action == "F9") {
        // The next question is the new firmware's identification, after the upload.
        QTRY_COMPARE_WITH_TIMEOUT(window.ui->Label_FWVers_1->text(), QStringLiteral("9.77"), 30000);
        QCOMPARE(sim.nextResult(1000).value("status"), QStringLiteral("ok"));
        // Nor did one go into the loader's line, where it is no text.
        QCOMPARE(sim.transcript().count("*IDN?"), 1);
        QVERIFY(!sim.transcript().contains("unexpected byte"));
        QVERIFY(sim.transcript().indexOf("*IDN?") > sim.transcript().indexOf("firmware 9.77"));
        QCOMPARE(identStageInTransfer, 0);
    } else if (action == "close") {
        QVERIFY(!window.isVisible());
        // Closed, with no step of the reload left to reopen it.
        QVERIFY(!window.PortSession().Comm().Active());
        QVERIFY(!window.IdentificationSession().ReloadStepTimer().isActive());
        QVERIFY(!sim.transcript().contains("*IDN?"));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(window.ui->Label_SerNum_1->text(), QStringLiteral("SN 2041-0815"),
                                  10000);
        QTRY_VERIFY(!window.PortSession().Comm().Active());
        QCOMPARE(sim.transcript().count("*IDN?"), 1);
        QCOMPARE(window.ui->ComboBox_ComTest->currentText(), QStringLiteral("COM7"));
        QCOMPARE(window.ui->ComboBox_Device->currentText(), QStringLiteral("Reference Standard"));
        QCOMPARE(window.PortSetup[7].Device, 0);
        QCOMPARE(window.ui->Edit_FileName->text(), package);
        QVERIFY(window.ui->ComboBox_ComTest->isEnabled());
    }
    QCOMPARE(dialogs, QStringList());
    QVERIFY(!listsEnabled);
}

void TestUploadWindow::inputGivenWhileBusy_data() {
    QTest::addColumn<bool>("onStop");
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("stateMeant");

    QTest::newRow("double-click on Start")
        << false << false << false << int(WindowState::SendingImage);
    QTest::newRow("F9 twice 80 ms apart")
        << false << true << false << int(WindowState::SendingImage);
    QTest::newRow("F9 held down") << false << true << true << int(WindowState::SendingImage);
    QTest::newRow("double-click on Stop") << true << false << false << int(WindowState::Idle);
    QTest::newRow("F9 twice on Stop") << true << true << false << int(WindowState::Idle);
    QTest::newRow("F9 held down on Stop") << true << true << true << int(WindowState::Idle);
}

// The second click of a double-click (or a second F9) waits in the queue while Start or Stop holds
// the thread, and reaches a button that means something else by then; a key held down repeats.
// Neither is a command: one reset goes out, and the upload runs or stays stopped.
void TestUploadWindow::inputGivenWhileBusy() {
    QFETCH(bool, onStop);
    QFETCH(bool, byKey);
    QFETCH(bool, held);
    QFETCH(int, stateMeant);
    // A loader that never asks keeps the transfer where Stop is taken.
    SimInstance sim(onStop ? QStringList{"--silent-loader"} : QStringList{});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    TGlyphButton* start = window.ui->AdvGlowButton_Start;
    if (onStop) {
        start->click();
        QVERIFY(window.State() == WindowState::Transferring);
    }
    // The window system's clock, in milliseconds.
    const ulong first = 500000;
    QWidget* target = byKey ? static_cast<QWidget*>(&window) : start;
    const auto inputAt = [&](bool press, ulong timestamp, bool autoRepeat) -> QInputEvent* {
        QInputEvent* event = nullptr;
        if (byKey) {
            event = new QKeyEvent(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_F9,
                                  Qt::NoModifier, QString(), autoRepeat);
        } else {
            const QPointF centre = QRectF(start->rect()).center();
            event = new QMouseEvent(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease,
                                    centre, start->mapToGlobal(centre), Qt::LeftButton,
                                    press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        }
        event->setTimestamp(timestamp);
        return event;
    };
    if (held) {
        // The repeats come well after the first press, and keep coming after the state changed.
        for (ulong at = first + 500; at < first + 1500; at += 33)
            QCoreApplication::postEvent(target, inputAt(true, at, true));
        QCoreApplication::postEvent(target, inputAt(false, first + 1500, false));
    } else {
        QCoreApplication::postEvent(target, inputAt(true, first + 80, false));
        QCoreApplication::postEvent(target, inputAt(false, first + 140, false));
    }
    for (const auto& [press, at] : {std::pair{true, first}, std::pair{false, first + 60}}) {
        std::unique_ptr<QInputEvent> event(inputAt(press, at, false));
        QCoreApplication::sendEvent(target, event.get());
    }

    if (WindowState(stateMeant) == WindowState::Idle) {
        QTRY_VERIFY(window.State() == WindowState::Idle);
        // Whatever was still queued has arrived by now and started nothing.
        QTest::qWait(300);
        QVERIFY(window.State() == WindowState::Idle);
        QVERIFY(!window.Upload().VaYModem.IsActive());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(MessageText(),
                                  QStringLiteral("Starting new firmware. Please wait..."), 30000);
        QCOMPARE(sim.nextResult(1000).value("status"), QStringLiteral("ok"));
    }
    QCOMPARE(sim.transcript().count("rx \"*RST\""), 1);
}

// The port was open before Start; the new firmware's identification is cancelled: the window is
// idle and offers Start again.
void TestUploadWindow::cancelTheIdentificationAfterAnUpload() {
    SimInstance sim({"--boot-delay", "5000"});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    window.Upload().Timer_TransferEnd.setInterval(20);
    window.IdentificationSession().CheckDeviceTimer().setInterval(20);
    window.PortSession().OpenPort();
    QVERIFY(window.PortSession().IsOpen());
    window.ui->AdvGlowButton_Start->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.State() == WindowState::Identifying, 30000);
    QVERIFY(!window.PortSession().OpenedForActivity());
    QTest::mouseClick(window.ui->Image_AutodetectPicture, Qt::LeftButton);

    QVERIFY(window.State() == WindowState::Idle);
    TGlyphButton* start = window.ui->AdvGlowButton_Start;
    QCOMPARE(start->text(), QStringLiteral("Start"));
    QVERIFY(start->isEnabled());
    QVERIFY(window.ui->ComboBox_ComTest->isEnabled());
}

// The port is still open after an identification, its close due in 10 ms, when Start asks
// whether to send a bare image; the close falls due while the question waits for its answer.
// Start opens the port after the answer, so that the reset reaches the instrument.
void TestUploadWindow::closeDueWhileStartAsks() {
    SimInstance sim({});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    window.Upload().VaYModem.SetTimeout(5000);
    QVERIFY(PutBareImage(sim, window));
    SetMessageBoxAnswerer([this](const MessageBoxRequest& request) {
        FFixture->MessageBoxes.append(request);
        // The box's own event loop runs while the technician reads the question.
        QTest::qWait(100);
        return QMessageBox::Yes;
    });
    window.PortSession().OpenPort();
    window.PortSession().AutoCloseTimer().start();

    window.ui->AdvGlowButton_Start->click();
    QCOMPARE(FFixture->MessageBoxes.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(MessageText(),
                              QStringLiteral("Starting new firmware. Please wait..."), 30000);
    QCOMPARE(sim.nextResult(1000).value("status"), QStringLiteral("ok"));
    QCOMPARE(sim.transcript().count("rx \"*RST\""), 1);
}

// The window closed in the middle of an upload: the loader is told (CAN CAN) before the port
// closes, instead of waiting in the middle of the batch.
void TestUploadWindow::closeDuringATransfer() {
    SimInstance sim({"--line-rate"});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    const TVaPacketEvent packet = window.Upload().VaYModem.OnPacketEvent();
    window.Upload().VaYModem.SetOnPacketEvent([&](QObject* sender, int number, int byteCount) {
        packet(sender, number, byteCount);
        if (number == 3)
            QTimer::singleShot(0, &window, &QWidget::close);
    });
    window.ui->AdvGlowButton_Start->click();

    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 20000);
    QVERIFY(!window.PortSession().Comm().Active());
    // Saved as on any close.
    QVERIFY(!window.SettingsFile);
    QCOMPARE(sim.nextResult(5000).value("status"), QStringLiteral("sender-cancelled"));
}

void TestUploadWindow::portHeldByAnotherRun_data() {
    QTest::addColumn<QString>("action");

    QTest::newRow("Device Info Reload") << "reload";
    QTest::newRow("Start with a bare image") << "start";
}

// Another run holds the port (an unattended run between its port changes): the window writes
// nothing into its line and says why. The window gives the port up when another port is chosen
// and when it closes.
void TestUploadWindow::portHeldByAnotherRun() {
    QFETCH(QString, action);
    SimInstance sim({});
    QVERIFY(sim.ready());
    TForm_Quorlink& window = OpenOnSim(sim, "9.77");
    QVERIFY(PutBareImage(sim, window));
    const QString work = QCoreApplication::applicationDirPath() + "/Serv_tmp";
    const QString lockFile = work + "/COM07.lock";
    // An idle window whose port is closed holds no lock, whatever it did before.
    QVERIFY(OtherRunsLock(lockFile).Held());
    std::optional<OtherRunsLock> other(std::in_place, lockFile);
    QVERIFY(other->Held());
    SetMessageBoxAnswerer([this](const MessageBoxRequest& request) {
        FFixture->MessageBoxes.append(request);
        return QMessageBox::Yes;
    });

    if (action == "reload")
        window.ui->AdvGlowButton_CheckDevice->click();
    else
        window.ui->AdvGlowButton_Start->click();
    QCOMPARE(MessageText(), "COM7 is in use by another run of Quorlink (its unpack folder " + work +
                                "/COM07 is locked).");
    QCOMPARE(window.ui->StatusBar1->PanelText(TPanelStatusBar::PortPanel),
             QStringLiteral(" COM7 not available"));
    QVERIFY(window.State() == WindowState::Idle);
    QVERIFY(!window.PortSession().Comm().Active());
    QVERIFY(!window.IdentificationSession().ReloadStepTimer().isActive());
    QCOMPARE(window.ui->AdvGlowButton_Start->text(), QStringLiteral("Start"));
    QVERIFY(window.ui->ComboBox_ComTest->isEnabled());

    // Once the other run has ended the window has the port, and the instrument reads the
    // identification's question first: nothing of the refused attempt came before it.
    other.reset();
    window.PortSession().AutoCloseTimer().setInterval(3600 * 1000);
    const auto identify = [&] {
        window.ui->AdvGlowButton_CheckDevice->click();
        return QTest::qWaitFor(
            [&] { return window.ui->Label_SerNum_1->text() == QLatin1String("SN 2041-0815"); },
            10000);
    };
    QVERIFY(identify());
    const QByteArray transcript = sim.transcript();
    QVERIFY2(transcript.indexOf("rx ") == transcript.indexOf("rx \"*IDN?\"") &&
                 transcript.count("*IDN?") == 1 && !transcript.contains("*RST"),
             transcript.constData());
    // The window holds the port while it is open; once it has closed again, another run (a
    // script's) may use it.
    QVERIFY(window.PortSession().IsOpen());
    QVERIFY(!OtherRunsLock(lockFile).Held());
    window.PortSession().AutoCloseTimer().setInterval(10);
    QTRY_VERIFY(!window.PortSession().IsOpen());
    QVERIFY(OtherRunsLock(lockFile).Held());

    QComboBox* ports = window.ui->ComboBox_ComTest;
    for (const char* port : {"NONE", "COM7"}) {
        ports->setCurrentIndex(ports->findText(port));
        emit ports->activated(ports->currentIndex());
    }
    QVERIFY(OtherRunsLock(lockFile).Held());
    QVERIFY(identify());
    FFixture->CloseWindow();
    QVERIFY(OtherRunsLock(lockFile).Held());
}

QTEST_MAIN(TestUploadWindow)
#include "tst_upload_window.moc"
