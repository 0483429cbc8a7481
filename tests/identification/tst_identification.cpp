// Identification of the instrument on the chosen port: the simulated instrument on a pty mapped
// as COM7, or the test answering on a bare pty where the exact bytes matter.

#include "app/program_state.h"
#include "app/firmware_file_filter.h"
#include "tests/common/pty_pair.h"
#include "tests/common/scoped_locale.h"
#include "tests/common/shown_text.h"
#include "tests/portchoice/window_fixture.h"
#include "tests/sim/sim_fixture.h"

#include <QLoggingCategory>
#include <QToolTip>
#include <QtTest>

#include <memory>

#include <poll.h>
#include <unistd.h>

namespace {

// Filled by CollectAutodetectLines while it is installed; identifiesTheInstrument clears it before
// each use.
QStringList gAutodetectLines;

// Keeps only the messages of the autodetect category. While this handler is installed, all other
// messages are dropped and not passed on to the previous handler.
void CollectAutodetectLines(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (QLatin1String(context.category) == QLatin1String("quorlink.autodetect"))
        gAutodetectLines.append(text);
}

// What the program sent on the bare pty, until `count` bytes came or `ms` passed; the program's
// events run meanwhile.
QByteArray Sent(PtyPair& pty, qsizetype count, int ms) {
    // Each pass processes the program's events for up to 10 ms and then polls the master side for
    // up to 10 ms. It reads at most 64 bytes per pass, so the result can be longer than `count`,
    // or shorter once the deadline passes.
    QByteArray got;
    QDeadlineTimer deadline(ms);
    while (got.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        pollfd ready{pty.Master(), POLLIN, 0};
        char buffer[64];
        if (poll(&ready, 1, 10) > 0) {
            const ssize_t n = ::read(pty.Master(), buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
        }
    }
    return got;
}

// Answers a command that the program sent on the bare pty.
void Answer(PtyPair& pty, const QByteArray& command, const QByteArray& reply) {
    // The program ends each command with CR LF. A failed QCOMPARE returns from Answer only, so the
    // reply is not written and the caller carries on after the recorded failure.
    const QByteArray expected = command + "\r\n";
    QCOMPARE(Sent(pty, expected.size(), 5000), expected);
    pty.WriteMaster(reply);
}

} // namespace

// Each private slot is one test. init gives each test a new WindowFixture, and cleanup tears down
// whatever the test opened. A test talks either to the simulator through OpenOnSim or to a bare
// pty through OpenOnPty.
class TestIdentification : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void identifiesTheInstrument_data();
    void identifiesTheInstrument();
    void answersShownAsTheyStand();
    void noIdentification_data();
    void noIdentification();
    void cancel_data();
    void cancel();
    void loaderStartRestartsTheQuestions();
    void watchdogEndsTheIdentification();
    void secondAnswerInOneChunkIsLost();
    void endlessAnswerKeepsBufferBounded();
    void overlongAnswerIsNoAnswer_data();
    void overlongAnswerIsNoAnswer();
    void f5DoesNothingWithoutPort();
    void reloadCancelledBeforeItAsks();
    void reloadBlocksBackupAndSettings();
    void firstIdentificationIsStored_data();
    void firstIdentificationIsStored();
    void identificationAfterUpload();
    void deviceChosenByTheUser();
    void pictureOnlyWhileIdentifying();
    void lineLostDuringIdentification_data();
    void lineLostDuringIdentification();

private:
    // COM7 on the simulator with these extra options, port 7 at 9600 baud unless comKeys
    // say otherwise; the Backup Config button shown.
    TForm_Quorlink& OpenOnSim(const QStringList& simArgs, const QByteArray& comKeys);
    TForm_Quorlink& OpenOnPty();
    void WaitForClosedPort();

    // Made afresh in init and reset in cleanup, so no window outlives its test.
    std::unique_ptr<WindowFixture> FFixture;
    // Set only by OpenOnSim; it gives the transcript and the unplug and replug controls.
    std::unique_ptr<SimInstance> FSim;
    // Set only by OpenOnPty; its master side is where the test reads commands and writes answers.
    std::unique_ptr<PtyPair> FPty;
};

void TestIdentification::init() {
    FFixture = std::make_unique<WindowFixture>();
}

void TestIdentification::cleanup() {
    // The window goes first, before the simulator and pty it is attached to. The two globals are
    // cleared so that no value carries into the next test.
    FFixture.reset();
    FSim.reset();
    FPty.reset();
    FirmwarePath.clear();
    UnattendedOutcome = {};
}

TForm_Quorlink& TestIdentification::OpenOnSim(const QStringList& simArgs,
                                              const QByteArray& comKeys) {
    // qFatal ends the whole test program, not only the current test.
    FSim = std::make_unique<SimInstance>(simArgs);
    if (!FSim->ready())
        qFatal("the simulator did not start");
    // COM7 is mapped to the simulator's link path. comKeys go last, under [COM]; for example
    // "BaudRate7=9600\n" stores port 7's rate.
    FFixture->WriteSettings("[PORTS]\nCOM7=" + FSim->link().toLocal8Bit() +
                            "\n[PORT]\nPort=7\nBaudRate=9600\n[DEVICE]\nBackupConfig=1\n[COM]\n" +
                            comKeys);
    TForm_Quorlink& window = FFixture->OpenWindow();
    window.show();
    return window;
}

TForm_Quorlink& TestIdentification::OpenOnPty() {
    FPty = std::make_unique<PtyPair>();
    // Unlike OpenOnSim, no rate and no Backup Config key are written.
    FFixture->WriteSettings("[PORTS]\nCOM7=" + FPty->SlavePath().toLocal8Bit() +
                            "\n[PORT]\nPort=7\n");
    TForm_Quorlink& window = FFixture->OpenWindow();
    window.show();
    return window;
}

void TestIdentification::WaitForClosedPort() {
    TForm_Quorlink& window = FFixture->Window();
    // Waits up to 5 s for the line to close; the checks after it describe the idle panel with its
    // button back.
    QTRY_VERIFY_WITH_TIMEOUT(!window.PortSession().Comm().Active(), 5000);
    QVERIFY(!window.PortSession().IsOpen());
    QCOMPARE(window.ui->StatusBar1->PanelText(TPanelStatusBar::PortPanel),
             QStringLiteral(" COM7 closed"));
    QVERIFY(window.ui->Image_AutodetectPicture->isHidden());
    QVERIFY(!window.ui->AdvGlowButton_CheckDevice->isHidden());
    QVERIFY(window.ui->AdvGlowButton_ComTestLineSetup->isEnabled());
}

void TestIdentification::identifiesTheInstrument_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("byF5");
    QTest::addColumn<QString>("idn");
    QTest::addColumn<QString>("kind");

    QTest::newRow("Reference Standard, button")
        << QStringList{"--device", "rs"} << false << "REF ZENTOR REFERENCE STANDARD,SIM"
        << "Reference Standard";
    QTest::newRow("Signal Generator, F5")
        << QStringList{"--device", "sg"} << true << "SIG ZENTOR SIGNAL GENERATOR,SIM"
        << "Signal Generator";
    // The simulator splits each answer into 3-byte pieces with a 5 ms gap, so the answer lines
    // must be put back together from several reads.
    QTest::newRow("answers in chunks of 3 bytes")
        << QStringList{"--device", "sg", "--chunk-answers", "3", "--chunk-gap", "5"} << false
        << "SIG ZENTOR SIGNAL GENERATOR,SIM"
        << "Signal Generator";
}

void TestIdentification::identifiesTheInstrument() {
    QFETCH(QStringList, simArgs);
    QFETCH(bool, byF5);
    QFETCH(QString, idn);
    QFETCH(QString, kind);

    TForm_Quorlink& window = OpenOnSim(simArgs, "BaudRate7=9600\n");
    // Before identifying, the combo shows the default kind, so the Signal Generator rows prove
    // that it changed.
    QCOMPARE(window.ui->ComboBox_Device->currentText(), QStringLiteral("Reference Standard"));
    // Enables debug output of the category so that the start and stop lines are produced for the
    // handler to catch.
    QLoggingCategory::setFilterRules(QStringLiteral("quorlink.autodetect.debug=true"));
    gAutodetectLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CollectAutodetectLines);

    if (byF5)
        QTest::keyClick(window.ui->ComboBox_ComTest, Qt::Key_F5);
    else
        window.ui->AdvGlowButton_CheckDevice->click();
    // Checked right after the click, before any event runs: the identification has already started
    // by then.
    QVERIFY(window.State() == WindowState::Identifying);
    QVERIFY(window.ui->AdvGlowButton_CheckDevice->isHidden());
    QVERIFY(!window.ui->Image_AutodetectPicture->isHidden());
    QVERIFY(window.IdentificationSession().WatchdogTimer().isActive());
    QTRY_VERIFY_WITH_TIMEOUT(window.State() == WindowState::Idle, 10000);

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(window.ui->Label_DevType_1->text(), idn);
    QCOMPARE(window.ui->Label_FWVers_1->text(), QStringLiteral("9.50"));
    QCOMPARE(window.IdentificationSession().FirmwareVersion(), 9.5);
    QCOMPARE(window.ui->Label_SerNum_1->text(), QStringLiteral("SN 2041-0815"));
    QCOMPARE(window.ui->ComboBox_Device->currentText(), kind);
    QCOMPARE(QString::fromStdString(window.Serial.DeviceType), kind);
    QCOMPARE(window.FirmwareDialogFilter(), FirmwareFileFilter(kind));
    QCOMPARE(window.FirmwareDialogFilterIndex(), 4);
    QVERIFY(!window.IdentificationSession().WatchdogTimer().isActive());
    QVERIFY(window.ui->AdvGlowButton_BackupConfig->isEnabled());
    QVERIFY(window.ui->AdvGlowButton_Start->isEnabled());
    WaitForClosedPort();

    const QByteArray transcript = FSim->transcript();
    // The simulator's transcript shows what it read. indexOf gives -1 for a missing question,
    // which fails the chain of comparisons.
    const qsizetype idnAt = transcript.indexOf("rx \"*IDN?\"");
    const qsizetype versAt = transcript.indexOf("rx \"SYST:VERS?\"");
    const qsizetype sernAt = transcript.indexOf("rx \"SYST:SERN?\"");
    QVERIFY2(idnAt >= 0 && idnAt < versAt && versAt < sernAt, transcript.constData());

    // Exactly one start and one stop line, each with a number in parentheses.
    QCOMPARE(gAutodetectLines.size(), 2);
    QVERIFY(
        QRegularExpression("^Autodetect start \\(\\d+\\)$").match(gAutodetectLines[0]).hasMatch());
    QVERIFY(
        QRegularExpression("^Autodetect stop \\(\\d+\\)$").match(gAutodetectLines[1]).hasMatch());
}

// Markup in an answer is text: shown as it stands in the labels and their tool tips, and an image
// that it names is never loaded.
void TestIdentification::answersShownAsTheyStand() {
    // A real PNG is written so that any attempt to load the image named in the serial answer would
    // read the file, and FileReadWatch would notice.
    QTemporaryDir dir;
    const QString probe = dir.filePath(QStringLiteral("probe.png"));
    QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(probe));
    const QString image = "<img src=\"" + probe + "\">";
    const QString bold = QStringLiteral("<b>x</b>");
    const QString version = QStringLiteral("<i>9.50</i>  &amp;");
    TForm_Quorlink& window =
        OpenOnSim({"--idn", bold, "--serial", image, "--version", version}, "BaudRate7=9600\n");
    FileReadWatch watch(probe);
    window.ui->AdvGlowButton_CheckDevice->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.State() == WindowState::Idle, 10000);

    const std::pair<QLabel*, QString> shown[] = {
        {window.ui->Label_DevType_1, bold},
        {window.ui->Label_SerNum_1, image},
        {window.ui->Label_FWVers_1, version},
    };
    for (const auto& [label, answer] : shown) {
        // Shows each tool tip briefly so that its text is rendered now, while the file watch is
        // active.
        QToolTip::showText(label->mapToGlobal(QPoint()), label->toolTip(), label);
        QTest::qWait(20);
        QToolTip::hideText();
    }
    // Renders the whole window, which forces the labels to paint their text.
    window.grab();
    QVERIFY(!watch.Touched());
    for (const auto& [label, answer] : shown) {
        QCOMPARE(ShownLabelText(label), answer);
        QCOMPARE(ShownToolTip(label), answer);
    }
}

void TestIdentification::noIdentification_data() {
    QTest::addColumn<QStringList>("simArgs");

    QTest::newRow("silent instrument") << QStringList{"--silent"};
    // At the wrong rate, the instrument and the window do not understand each other, which should
    // look the same as silence.
    QTest::newRow("instrument at 19200, port at 9600") << QStringList{"--baud", "19200"};
}

void TestIdentification::noIdentification() {
    QFETCH(QStringList, simArgs);

    TForm_Quorlink& window = OpenOnSim(simArgs, "BaudRate7=9600\n");
    // Shortened to 1.5 s so the report comes well within the 5 s wait.
    window.IdentificationSession().WatchdogTimer().setInterval(1500);
    window.ui->AdvGlowButton_CheckDevice->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->StatusBar1->PanelText(TPanelStatusBar::MessagePanel),
                              QStringLiteral("DEVICE DOES NOT RESPOND"), 5000);
    QCOMPARE(window.ui->StatusBar1->PanelImage(TPanelStatusBar::MessagePanel), int(MessageImage));
    WaitForClosedPort();
    QVERIFY(window.ui->Label_DevType_1->text().isEmpty());
    QVERIFY(window.ui->Label_FWVers_1->text().isEmpty());
    QVERIFY(!window.ui->AdvGlowButton_BackupConfig->isEnabled());
    // Without an answer, the firmware version stays at 0.
    QCOMPARE(window.IdentificationSession().FirmwareVersion(), 0.0);
}

void TestIdentification::cancel_data() {
    QTest::addColumn<bool>("byF5");

    QTest::newRow("click on the picture") << false;
    QTest::newRow("F5") << true;
}

void TestIdentification::cancel() {
    QFETCH(bool, byF5);

    // The instrument is silent, so the identification is still waiting when the cancel arrives.
    TForm_Quorlink& window = OpenOnSim({"--silent"}, "BaudRate7=9600\n");
    window.IdentificationSession().WatchdogTimer().setInterval(1500);
    window.ui->AdvGlowButton_CheckDevice->click();
    QVERIFY(window.PortSession().OpenedForActivity());
    if (byF5)
        QTest::keyClick(window.ui->ComboBox_ComTest, Qt::Key_F5);
    else
        QTest::mouseClick(window.ui->Image_AutodetectPicture, Qt::LeftButton);

    // Stage 0 is the idle stage: after a cancel, no question is outstanding.
    QCOMPARE(window.IdentificationSession().Stage(), 0);
    QVERIFY(!window.IdentificationSession().WatchdogTimer().isActive());
    QVERIFY(!window.Timer_Autodetect.isActive());
    QVERIFY(!window.PortSession().OpenedForActivity());
    WaitForClosedPort();
    // The watchdog stays quiet after a cancel.
    QTest::qWait(2000);
    // Two seconds is longer than the 1.5 s watchdog, so a watchdog still running would have
    // written its message by now.
    QVERIFY(window.ui->StatusBar1->PanelText(TPanelStatusBar::MessagePanel).isEmpty());
}

void TestIdentification::loaderStartRestartsTheQuestions() {
    TForm_Quorlink& window = OpenOnPty();
    window.ui->AdvGlowButton_CheckDevice->click();
    Answer(*FPty, "*IDN?", "REF one\r\n");
    // The instrument restarted into its loader in the middle: the questions start over.
    Answer(*FPty, "SYST:VERS?", "C");
    QTest::qWait(50);
    FPty->WriteMaster("C");
    Answer(*FPty, "*IDN?", "SIG two\r\n");
    // Stage 2 follows the identification line and waits for the version; stage 3 follows the
    // version; stage 0 ends the questions.
    QTRY_COMPARE(window.IdentificationSession().Stage(), 2);
    QCOMPARE(window.ui->Label_DevType_1->text(), QStringLiteral("SIG two"));
    Answer(*FPty, "SYST:VERS?", "5.1\r\n");
    Answer(*FPty, "SYST:SERN?", "42\r\n");
    QTRY_COMPARE(window.IdentificationSession().Stage(), 0);
    QCOMPARE(window.ui->ComboBox_Device->currentText(), QStringLiteral("Signal Generator"));
    QCOMPARE(window.ui->Label_SerNum_1->text(), QStringLiteral("42"));
}

// An identification that its watchdog ended takes nothing from the line afterwards: the loader's
// start characters on a port still open (an upload that failed at the loader's rate) ask no
// question of it.
void TestIdentification::watchdogEndsTheIdentification() {
    TForm_Quorlink& window = OpenOnPty();
    // After the reload's steps have asked.
    window.IdentificationSession().WatchdogTimer().setInterval(1500);
    window.ui->AdvGlowButton_CheckDevice->click();
    const QByteArray question = "*IDN?\r\n";
    QCOMPARE(Sent(*FPty, question.size(), 5000), question);
    QTRY_VERIFY(window.State() == WindowState::Idle);
    QCOMPARE(window.IdentificationSession().Stage(), 0);

    // The auto-close timer is stopped so the port stays open for the loader characters; if it
    // already closed, the port is opened again.
    window.PortSession().AutoCloseTimer().stop();
    if (!window.PortSession().IsOpen())
        window.PortSession().OpenPort();
    QVERIFY(window.PortSession().IsOpen());
    // Five "C" characters arrive in four writes. Within 500 ms the window must send nothing in
    // reply.
    for (int i = 0; i < 3; ++i)
        FPty->WriteMaster("C");
    FPty->WriteMaster("CC");
    QCOMPARE(Sent(*FPty, 1, 500), QByteArray());
    QVERIFY(window.State() == WindowState::Idle);
}

void TestIdentification::secondAnswerInOneChunkIsLost() {
    TForm_Quorlink& window = OpenOnPty();
    window.ui->AdvGlowButton_CheckDevice->click();
    // An empty identification line is shown as it is and keeps the device kind; what follows
    // the line end in the same chunk is dropped.
    Answer(*FPty, "*IDN?", "\r\n6,11\r\n");
    // The empty identification line still moves the questions on to the version.
    QTRY_COMPARE(window.IdentificationSession().Stage(), 2);
    QCOMPARE(window.ui->ComboBox_Device->currentText(), QStringLiteral("Reference Standard"));
    // The "6,11" from the first chunk was dropped, so this chunk's first line is the version. Its
    // "SN 1" is dropped in turn, and the stage stays at 3.
    Answer(*FPty, "SYST:VERS?", "6,11\r\nSN 1\r\n");
    QTRY_COMPARE(window.IdentificationSession().Stage(), 3);
    QCOMPARE(window.ui->Label_FWVers_1->text(), QStringLiteral("6,11"));
    // The comma in "6,11" is read as a decimal separator, giving 6.11.
    QCOMPARE(window.IdentificationSession().FirmwareVersion(), 6.11);
    QTest::qWait(200);
    QCOMPARE(window.IdentificationSession().Stage(), 3);
    QVERIFY(window.ui->Label_SerNum_1->text().isEmpty());
    Answer(*FPty, "SYST:SERN?", "SN 1\r\n");
    QTRY_COMPARE(window.IdentificationSession().Stage(), 0);
    // The identification line is empty, so there is nothing to back up.
    QVERIFY(!window.ui->AdvGlowButton_BackupConfig->isEnabled());
}

void TestIdentification::endlessAnswerKeepsBufferBounded() {
    TForm_Quorlink& window = OpenOnPty();
    window.IdentificationSession().WatchdogTimer().setInterval(1500);
    window.ui->AdvGlowButton_CheckDevice->click();
    // 4 MiB of 'x' with no line end.
    Answer(*FPty, "*IDN?", QByteArray(4 << 20, 'x'));
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->StatusBar1->PanelText(TPanelStatusBar::MessagePanel),
                              QStringLiteral("DEVICE DOES NOT RESPOND"), 10000);
    // The pending receive buffer never grows past 16384 bytes, although it saw 4 MiB. The capacity
    // goes into the failure message.
    QVERIFY2(
        window.IdentificationSession().Replies().Pending().capacity() <= 16384,
        qPrintable(QString::number(window.IdentificationSession().Replies().Pending().capacity())));
    WaitForClosedPort();

    // The next identification works on the same window.
    window.ui->AdvGlowButton_CheckDevice->click();
    // The same window then answers normally, so the overflow left nothing behind.
    Answer(*FPty, "*IDN?", "REF ZENTOR REFERENCE STANDARD,SIM\r\n");
    Answer(*FPty, "SYST:VERS?", "6.11\r\n");
    Answer(*FPty, "SYST:SERN?", "SN 1\r\n");
    QTRY_COMPARE(window.IdentificationSession().Stage(), 0);
    QCOMPARE(window.ui->Label_DevType_1->text(),
             QStringLiteral("REF ZENTOR REFERENCE STANDARD,SIM"));
    QCOMPARE(window.ui->Label_SerNum_1->text(), QStringLiteral("SN 1"));
}

void TestIdentification::overlongAnswerIsNoAnswer_data() {
    QTest::addColumn<QByteArrayList>("writes");

    // 5000 bytes is more than a line may hold. The second row leaves the line open, ends it 100 ms
    // later, and then sends a well-formed line.
    const QByteArray overlong(5000, 'x');
    QTest::newRow("in one write") << QByteArrayList{overlong + "\r\n"};
    QTest::newRow("line end much later") << QByteArrayList{overlong, "tail\r", "\nREF\r\n"};
}

// A line longer than the receive bound is no answer, neither whole nor its tail: the watchdog
// reports the missing answer, and no further question goes out.
void TestIdentification::overlongAnswerIsNoAnswer() {
    QFETCH(QByteArrayList, writes);
    TForm_Quorlink& window = OpenOnPty();
    window.IdentificationSession().WatchdogTimer().setInterval(1500);
    window.ui->AdvGlowButton_CheckDevice->click();
    Answer(*FPty, "*IDN?", writes.first());
    for (const QByteArray& more : writes.mid(1)) {
        // The pause makes each write arrive as a separate chunk.
        QTest::qWait(100);
        FPty->WriteMaster(more);
    }
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->StatusBar1->PanelText(TPanelStatusBar::MessagePanel),
                              QStringLiteral("DEVICE DOES NOT RESPOND"), 5000);
    QVERIFY(window.ui->Label_DevType_1->text().isEmpty());
    // No SYST:VERS? follows within 100 ms.
    QCOMPARE(Sent(*FPty, 1, 100), QByteArray());
    WaitForClosedPort();
}

// Without a port the device panel and its reload button are hidden: F5 opens nothing.
void TestIdentification::f5DoesNothingWithoutPort() {
    TForm_Quorlink& window = OpenOnSim({}, "BaudRate7=9600\n");
    QComboBox* list = window.ui->ComboBox_ComTest;
    list->setCurrentIndex(0);
    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand as a user's
    // choice would.
    emit list->activated(0);
    QVERIFY(!window.ui->Panel3->isVisible());

    QTest::keyClick(list, Qt::Key_F5);
    QVERIFY(!window.PortSession().Comm().Active());
    QCOMPARE(window.ui->StatusBar1->PanelText(TPanelStatusBar::MessagePanel), QString());
    QCOMPARE(window.ui->StatusBar1->PanelText(TPanelStatusBar::PortPanel), QString());
    QVERIFY(!window.IdentificationSession().WatchdogTimer().isActive());
    QVERIFY(!window.ui->AdvGlowButton_CheckDevice->isVisible());
}

// Between the reload's steps the window takes input: F5 there cancels the reload before it asks.
void TestIdentification::reloadCancelledBeforeItAsks() {
    TForm_Quorlink& window = OpenOnSim({}, "BaudRate7=9600\n");
    window.ui->AdvGlowButton_CheckDevice->click();
    // The F5 comes right after the click, while the reload's step timer is still waiting.
    QTest::keyClick(window.ui->ComboBox_ComTest, Qt::Key_F5);
    QVERIFY(window.State() == WindowState::Idle);
    QVERIFY(!window.IdentificationSession().ReloadStepTimer().isActive());
    WaitForClosedPort();

    // The next reload's query comes after anything the cancelled one wrote, however late: the
    // instrument has read one "*IDN?" in all (a line at another rate is noted as ignored).
    window.ui->AdvGlowButton_CheckDevice->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.State() == WindowState::Idle, 10000);
    QCOMPARE(window.ui->Label_FWVers_1->text(), QStringLiteral("9.50"));
    QCOMPARE(window.IdentificationSession().FirmwareVersion(), 9.5);
    QCOMPARE(window.ui->Label_SerNum_1->text(), QStringLiteral("SN 2041-0815"));
    // Over both reloads, the simulator read the question once, from the second reload only.
    QCOMPARE(FSim->transcript().count("*IDN?"), 1);
}

// While the reload runs, the port settings are out of reach and no readout can start.
void TestIdentification::reloadBlocksBackupAndSettings() {
    TForm_Quorlink& window = OpenOnSim({}, "BaudRate7=9600\n");
    window.ui->AdvGlowButton_CheckDevice->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.State() == WindowState::Idle, 10000);
    QVERIFY(window.ui->AdvGlowButton_BackupConfig->isEnabled());
    QVERIFY(FFixture->SettingsEntryEnabled());

    window.ui->AdvGlowButton_CheckDevice->click();
    // Right after the click, the reload is between its steps and the backup and settings are
    // blocked.
    QVERIFY(window.IdentificationSession().ReloadStepTimer().isActive());
    QVERIFY(!window.ui->AdvGlowButton_BackupConfig->isEnabled());
    QVERIFY(!FFixture->SettingsEntryEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(window.State() == WindowState::Idle, 10000);
    QVERIFY(window.ui->AdvGlowButton_BackupConfig->isEnabled());
    QVERIFY(FFixture->SettingsEntryEnabled());
}

void TestIdentification::firstIdentificationIsStored_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("comKeys");
    QTest::addColumn<QByteArray>("device7");

    QTest::newRow("port not stored") << QByteArray("C") << QByteArray() << QByteArray("1");
    // "SIG" read by the locale's case rules is no "sig" there.
    QTest::newRow("port not stored, Turkish locale")
        << QByteArray("tr_TR.UTF-8") << QByteArray() << QByteArray("1");
    // When port 7 was stored with Device7=0, that value stays stored; an unstored port gets 1 from
    // the Signal Generator's identification.
    QTest::newRow("port stored") << QByteArray("C") << QByteArray("Device7=0\nBaudRate7=9600\n")
                                 << QByteArray("0");
}

void TestIdentification::firstIdentificationIsStored() {
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, comKeys);
    QFETCH(QByteArray, device7);

    const ScopedLocale scopedLocale(locale);
    // Fails unless the locale could be set, so a row never quietly runs in the wrong locale.
    QVERIFY(scopedLocale.Active());
    TForm_Quorlink& window = OpenOnSim({"--device", "sg"}, comKeys);
    window.ui->AdvGlowButton_CheckDevice->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.State() == WindowState::Idle, 10000);
    QVERIFY(!window.ui->Label_SerNum_1->text().isEmpty());
    // Closing the window stores its settings, which are then read back.
    FFixture->CloseWindow();

    QCOMPARE(FFixture->StoredValue("COM", "Device7"),
             std::optional<std::string>(device7.toStdString()));
    QCOMPARE(FFixture->StoredValue("COM", "BaudRate7"), std::optional<std::string>("9600"));
    QCOMPARE(FFixture->StoredValue("DEVICE", "DeviceType"),
             std::optional<std::string>("Signal Generator"));
}

void TestIdentification::identificationAfterUpload() {
    TForm_Quorlink& window = OpenOnSim({}, "BaudRate7=9600\n");
    // The upload left the port open at the loader's settings and remembered the port's own.
    window.PortSession().OpenPort();
    window.Upload().RememberPortLine();
    // 57600 stands for the loader's rate, which the simulator at 9600 would not understand. The
    // identification must switch back to the remembered line.
    window.PortSession().Comm().SetBaudrate(br57600);
    // 10 ms so that the delayed check begins almost at once.
    window.IdentificationSession().CheckDeviceTimer().setInterval(10);
    window.IdentificationSession().CheckDeviceLater(window.Upload().SavedLine());
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->Label_SerNum_1->text(), QStringLiteral("SN 2041-0815"),
                              10000);
    QVERIFY(!window.IdentificationSession().CheckDeviceTimer().isActive());
    // The port's own rate was restored from the line saved before the switch.
    QCOMPARE(window.PortSession().Comm().Baudrate(), br9600);
    WaitForClosedPort();
}

void TestIdentification::deviceChosenByTheUser() {
    // Device7=0 at first, so the choice below is a change to 1.
    TForm_Quorlink& window = OpenOnSim({}, "Device7=0\nBaudRate7=9600\n");
    window.ui->Edit_FileName->setText(QStringLiteral("/tmp/rs_fw.zip"));
    window.ui->Label_DevType_1->setText(QStringLiteral("REF old"));
    window.ui->RichEdit_InfoRS232->setPlainText(QStringLiteral("read me"));

    QComboBox* box = window.ui->ComboBox_Device;
    box->setCurrentIndex(1);
    // Emitted by hand, since a programmatic index change does not emit activated.
    emit box->activated(1);

    QCOMPARE(window.FirmwareDialogFilter(), FirmwareFileFilter("Signal Generator"));
    QCOMPARE(window.FirmwareDialogFilterIndex(), 4);
    QCOMPARE(window.PortSetup[7].Device, 1);
    QCOMPARE(window.Serial.DeviceType, std::string("Signal Generator"));
    // Choosing a kind clears the chosen file, the identification label and the information text.
    QVERIFY(window.ui->Edit_FileName->text().isEmpty());
    QVERIFY(window.ui->Label_DevType_1->text().isEmpty());
    QVERIFY(window.ui->RichEdit_InfoRS232->toPlainText().isEmpty());
    FFixture->CloseWindow();
    QCOMPARE(FFixture->StoredValue("COM", "Device7"), std::optional<std::string>("1"));
}

void TestIdentification::pictureOnlyWhileIdentifying() {
    TForm_Quorlink& window = OpenOnSim({"--silent"}, "BaudRate7=9600\n");
    QWidget* panel = window.ui->Panel3;
    const QPoint buttonCentre = window.ui->AdvGlowButton_CheckDevice->geometry().center();
    // A restored port shows the reload button, and the button takes its clicks.
    QVERIFY(window.ui->Image_AutodetectPicture->isHidden());
    QCOMPARE(panel->childAt(buttonCentre), window.ui->AdvGlowButton_CheckDevice);

    window.ui->AdvGlowButton_CheckDevice->click();
    // While identifying, the picture takes the button's place. The instrument is silent, so
    // clicking the picture cancels and brings the button back.
    QCOMPARE(panel->childAt(buttonCentre), window.ui->Image_AutodetectPicture);
    QTest::mouseClick(window.ui->Image_AutodetectPicture, Qt::LeftButton);
    QCOMPARE(panel->childAt(buttonCentre), window.ui->AdvGlowButton_CheckDevice);
}

// The slots defined below are declared in the class, so the generated test main runs them as well.
QTEST_MAIN(TestIdentification)
#include "tst_identification.moc"

void TestIdentification::lineLostDuringIdentification_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("pullPlug");

    // The simulator hangs up after two commands, so the line goes away at the version question.
    QTest::newRow("instrument hangs up at the version question")
        << QStringList{"--hangup-after-commands", "2"} << false;
    // The instrument is silent and the adapter is pulled while the window waits for the first
    // answer.
    QTest::newRow("adapter pulled") << QStringList{"--silent"} << true;
}

// The line goes away while the window waits for an answer: the identification ends with its
// report, the port is closed, and once the instrument is back the next one works.
void TestIdentification::lineLostDuringIdentification() {
    QFETCH(QStringList, simArgs);
    QFETCH(bool, pullPlug);
    TForm_Quorlink& window = OpenOnSim(simArgs, "BaudRate7=9600\n");
    window.IdentificationSession().WatchdogTimer().setInterval(1500);
    window.ui->AdvGlowButton_CheckDevice->click();
    if (pullPlug)
        FSim->pullPlug();
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->StatusBar1->PanelText(TPanelStatusBar::MessagePanel),
                              QStringLiteral("DEVICE DOES NOT RESPOND"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.PortSession().Comm().Active(), 5000);
    QVERIFY(window.ui->AdvGlowButton_CheckDevice->isEnabled());
    QVERIFY(!window.ui->AdvGlowButton_CheckDevice->isHidden());

    // Plugged in again with no extra options, so the simulator answers normally.
    QVERIFY(FSim->plugIn({}));
    window.ui->AdvGlowButton_CheckDevice->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.ui->Label_SerNum_1->text(), QStringLiteral("SN 2041-0815"),
                              10000);
    WaitForClosedPort();
    // Neither the lost line nor the next identification may raise a message box.
    QVERIFY(FFixture->MessageBoxes.isEmpty());
}
