// The real program uploading a package unattended, as a production script runs it, to the
// simulated instrument: what arrives, how the run ends, and its summary line. The table runs
// without a display, and again on a desktop (Xvfb with a window manager, as a terminal there
// starts it), where the run shows its window and its message boxes wait to be answered.

#include "firmware_package.h"
#include "tests/common/desktop_input.h"
#include "tests/common/pty_pair.h"
#include "tests/sim/sim_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Good: its image is run.exe; UpperCaseImage: RUN.EXE, as packages made on Windows may name it.
enum class Package { Good, UpperCaseImage, WithoutImage, EmptyImage };
// What the row finds or sets up before the run. ImmutableLeftover: an earlier run's run.exe that
// cannot be removed (immutable, as on a read-only share or while in use).
enum class Before {
    Nothing,
    LockPathAFolder,
    LeftoverImageFolder,
    ImmutableLeftover,
    StaleDisplay
};
// What happens to the run while its image is on the line. SignalAtStart: the signal comes as the
// program starts, before anything of its own; TwoSignals: the row's signal, then SIGTERM 50 ms
// later, as a closed terminal sends SIGHUP and then SIGTERM.
enum class During { Nothing, Signal, SignalAtStart, TwoSignals, CloseWindow, DisplayLost };

} // namespace

Q_DECLARE_METATYPE(Package)
Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(During)

class TestUploadUnattended : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void endsAsTheImageDid_data();
    void endsAsTheImageDid();
    void lineLostAfterTheReset();
    void twoRunsOnOnePort();
    void runLockHeldFromResetToTransfer();
    void endsWhateverItsStandardStreams_data();
    void endsWhateverItsStandardStreams();
    void lineHungUpRightAfterTheLastAck();
    void progressLineOnATerminal();

private:
    // A copy of the program in a folder of its own: its work folder beside it is the test's own,
    // so that runs of other tests for the same port do not find it in use.
    QString Program() const { return FProgramDir.filePath("quorlink"); }
    QString WorkFolder() const { return FProgramDir.filePath("Serv_tmp"); }
    QTemporaryDir FProgramDir;
};

namespace {

// No row may take longer; a row that does fails by its name, well inside CTest's limit.
constexpr int kRowLimitMs = 20000;

// The desktop pass: a display with a window manager, which the program's runs share.
bool OnDesktop() {
    return qEnvironmentVariableIsSet("QUORLINK_TEST_DESKTOP");
}

// COM7 at the instrument's own 9600 baud, 8N1.
QByteArray SettingsFor(const SimInstance& sim) {
    return "[PORTS]\nCOM7=" + QFile::encodeName(sim.link()) +
           "\n[PORT]\nPort=7\nLastUsedPort=1\n[COM]\nDevice7=0\n"
           "BaudRate7=9600\nDatabits7=4\nParity7=0\nStopBit7=0\n";
}

// A display that nobody serves, as DISPLAY reads after its X server has gone.
QString StaleDisplay() {
    int number = 4000;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    return QStringLiteral(":%1").arg(number);
}

// The program uploading the package unattended on the settings file Quorlink.ini in the
// simulator's folder, started as a script starts it (without a display) or as a desktop terminal
// does (the display set, no platform chosen).
void StartProgram(QProcess& program, const QString& executable, const SimInstance& sim,
                  const QString& package, const QString& display = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    if (!display.isEmpty())
        environment.insert("DISPLAY", display);
    else if (!OnDesktop())
        environment.remove("DISPLAY");
    environment.insert("QUORLINK_INI", sim.path("Quorlink.ini"));
    program.setProcessEnvironment(environment);
    program.start(executable, {"-com7", "-fw" + package});
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Ends the X server as its session's end would: it closes its clients' connections.
bool StopXServer(QProcess& server) {
    server.terminate();
    return server.waitForFinished(10000);
}

// chattr +i or -i on the file; false when that cannot be done here.
bool SetImmutable(const QString& path, bool on) {
    QProcess chattr;
    chattr.start("chattr", {on ? "+i" : "-i", path});
    return chattr.waitForFinished(10000) && chattr.exitStatus() == QProcess::NormalExit &&
           chattr.exitCode() == 0;
}

// The loader's verdict on the batch; an image it took whole is byte for byte the one packed.
void CheckLoaderResult(SimInstance& sim, const QString& status, const QByteArray& image) {
    const QMap<QString, QString> result = sim.nextResult(10000);
    QVERIFY2(result.value("status") == status, sim.transcript().right(600).constData());
    if (status != "ok")
        return;
    QFile received(sim.imagePath("run.exe"));
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), image);
}

} // namespace

void TestUploadUnattended::initTestCase() {
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORLINK_BIN_DIR") + "/app/quorlink", Program()));
}

void TestUploadUnattended::init() {
    QVERIFY(QDir(WorkFolder()).removeRecursively());
}

void TestUploadUnattended::endsAsTheImageDid_data() {
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<Package>("package");
    QTest::addColumn<Before>("before");
    QTest::addColumn<During>("during");
    QTest::addColumn<int>("signal");     // sent while the image is on the line; the run ends by it
    QTest::addColumn<QString>("box");    // title of the box that waits for an answer on a desktop
    QTest::addColumn<int>("exitCode");   // when no signal ends the run
    QTest::addColumn<QString>("status"); // the simulator's result; empty: no reset reached it
    // What the summary says the transfer sent: all, part or nothing of the image, or no transfer.
    QTest::addColumn<QString>("sent");
    // The summary's end: the exit code's meaning and, after a failure, its cause ("%work" is the
    // work folder).
    QTest::addColumn<QString>("outcome");

    // Paced at the line rate, so that the image takes its time and the run has a middle.
    const QStringList paced{"--line-rate"};
    const QString notCompleted = QStringLiteral("the transfer did not complete");

    QTest::newRow("image arrives") << QStringList{} << Package::Good << Before::Nothing
                                   << During::Nothing << 0 << "" << 0 << "ok"
                                   << "all"
                                   << "the firmware was sent";
    QTest::newRow("package without run.exe")
        << QStringList{} << Package::WithoutImage << Before::Nothing << During::Nothing << 0
        << "Confirm" << -6 << ""
        << ""
        << "the package cannot be used, or the upload was declined (Run.exe does not exist !)";
    // Refused as an empty bare image is, before the reset.
    QTest::newRow("empty run.exe in the package")
        << QStringList{} << Package::EmptyImage << Before::Nothing << During::Nothing << 0 << ""
        << -4 << ""
        << ""
        << "the firmware file cannot be sent (The firmware file \"%work/COM07/run.exe\" is "
           "empty.)";
    // The first NAK ends the upload; no 30 s time-out is waited for.
    QTest::newRow("NAK to every block")
        << QStringList{"--nak-blocks", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"}
        << Package::Good << Before::Nothing << During::Nothing << 0 << "Error" << -5
        << "sender-cancelled"
        << "nothing"
        << notCompleted + " (An error occured during communication with device. (-15))";
    // The instrument cancels after the image was announced.
    QTest::newRow("CAN after block 2")
        << QStringList{"--can-block", "2"} << Package::Good << Before::Nothing << During::Nothing
        << 0 << "" << -5 << "receiver-cancelled"
        << "part"
        << notCompleted + " (Upload not completed: the transfer ended with exit code -4.)";
    // The loader refuses the file it is offered, before any block.
    QTest::newRow("CAN to the file header")
        << QStringList{"--can-block", "0"} << Package::Good << Before::Nothing << During::Nothing
        << 0 << "" << -5 << "receiver-cancelled"
        << "nothing"
        << notCompleted + " (Upload not completed: the transfer ended with exit code -4.)";
    // The line goes away: the transfer is cancelled at once, not after its time-outs.
    QTest::newRow("hang-up mid-transfer")
        << QStringList{"--hangup-after-block", "3"} << Package::Good << Before::Nothing
        << During::Nothing << 0 << "" << -5 << "hangup"
        << "part"
        << notCompleted + " (COM7 went away during the transfer: the adapter was unplugged or the "
                          "line hung up)";
    // The whole image arrived, but the loader does not accept the block that closes the batch:
    // the batch is not closed and the new firmware does not start.
    QTest::newRow("NAK to the closing block")
        << QStringList{"--refuse-batch-end", "nak"} << Package::Good << Before::Nothing
        << During::Nothing << 0 << "Error" << -5 << "sender-cancelled"
        << "all" << notCompleted + " (An error occured during communication with device. (-15))";
    QTest::newRow("CAN to the closing block")
        << QStringList{"--refuse-batch-end", "can"} << Package::Good << Before::Nothing
        << During::Nothing << 0 << "" << -5 << "receiver-cancelled"
        << "all" << notCompleted + " (Upload not completed: the transfer ended with exit code -4.)";
    QTest::newRow("lock path a folder")
        << QStringList{} << Package::Good << Before::LockPathAFolder << During::Nothing << 0
        << "Error" << -1 << ""
        << ""
        << "the serial port could not be opened (COM7 cannot be locked: the lock file "
           "%work/COM07.lock cannot be opened (Is a directory).)";
    // What an earlier package left (its run.exe was a folder) does not stand in a good one's way.
    QTest::newRow("leftover run.exe folder, then a good package")
        << QStringList{} << Package::Good << Before::LeftoverImageFolder << During::Nothing << 0
        << "" << 0 << "ok"
        << "all"
        << "the firmware was sent";
    // What cannot be taken out of the unpack folder could be sent as the package's image.
    const QString leftoverKept = QStringLiteral(
        "the package cannot be used, or the upload was declined (the unpack folder %work/COM07 "
        "cannot be emptied: %work/COM07/run.exe cannot be removed (Operation not permitted))");
    QTest::newRow("undeletable run.exe left over, RUN.EXE package")
        << QStringList{} << Package::UpperCaseImage << Before::ImmutableLeftover << During::Nothing
        << 0 << "Error" << -6 << ""
        << "" << leftoverKept;
    QTest::newRow("undeletable run.exe left over, package without an image")
        << QStringList{} << Package::WithoutImage << Before::ImmutableLeftover << During::Nothing
        << 0 << "Error" << -6 << ""
        << "" << leftoverKept;
    QTest::newRow("stale DISPLAY") << QStringList{} << Package::Good << Before::StaleDisplay
                                   << During::Nothing << 0 << "" << 0 << "ok"
                                   << "all"
                                   << "the firmware was sent";
    for (const auto& [name, signal] :
         {std::pair{"SIGTERM", SIGTERM}, std::pair{"SIGINT", SIGINT}, std::pair{"SIGHUP", SIGHUP}})
        QTest::addRow("%s mid-transfer", name)
            << paced << Package::Good << Before::Nothing << During::Signal << signal << "" << 0
            << "sender-cancelled"
            << "part" << notCompleted + " (stopped by " + name + ")";
    // Pending as the program starts: no reset, no port.
    QTest::newRow("SIGTERM before the reset") << QStringList{} << Package::Good << Before::Nothing
                                              << During::SignalAtStart << SIGTERM << "" << 0 << ""
                                              << "" << notCompleted + " (stopped by SIGTERM)";
    // The second does not wait for the first's end: the cancel goes out, the summary is printed.
    QTest::newRow("SIGHUP, SIGTERM 50 ms later, mid-transfer")
        << paced << Package::Good << Before::Nothing << During::TwoSignals << SIGHUP << "" << 0
        << "sender-cancelled"
        << "part" << notCompleted + " (stopped by SIGHUP)";
    QTest::newRow("window closed mid-transfer")
        << paced << Package::Good << Before::Nothing << During::CloseWindow << 0 << "" << -5
        << "sender-cancelled"
        << "part" << notCompleted + " (the window was closed)";
    // Qt ends the process with exit(1) when its X server goes away.
    QTest::newRow("X server gone mid-transfer")
        << paced << Package::Good << Before::Nothing << During::DisplayLost << 0 << "" << -5
        << "sender-cancelled"
        << "part" << notCompleted + " (the display connection was lost)";
}

void TestUploadUnattended::endsAsTheImageDid() {
    QFETCH(QStringList, simArguments);
    QFETCH(Package, package);
    QFETCH(Before, before);
    QFETCH(During, during);
    QFETCH(int, signal);
    QFETCH(QString, box);
    QFETCH(int, exitCode);
    QFETCH(QString, status);
    QFETCH(QString, sent);
    QFETCH(QString, outcome);
    if ((during == During::CloseWindow || during == During::DisplayLost) && !OnDesktop())
        QSKIP("only a desktop has a window to close or a display to lose");

    SimInstance sim(simArguments);
    QVERIFY(sim.ready());
    const QByteArray image = FirmwareImage(20000, "9.77");
    const QString packagePath = sim.path("rs_fw_9_77.zip");
    switch (package) {
    case Package::Good:
        QVERIFY(WriteFirmwarePackage(packagePath, image));
        break;
    case Package::UpperCaseImage:
        QVERIFY(WriteZip(packagePath, {{"RUN.EXE", image}}));
        break;
    case Package::WithoutImage:
        QVERIFY(WriteZip(packagePath, {{"readme.txt", "no image"}}));
        break;
    case Package::EmptyImage:
        QVERIFY(WriteZip(packagePath, {{"run.exe", ""}, {"readme.txt", "empty image"}}));
        break;
    }
    const QByteArray settings = SettingsFor(sim);
    QVERIFY(WriteFile(sim.path("Quorlink.ini"), settings));
    QString display;
    switch (before) {
    case Before::Nothing:
        break;
    case Before::LockPathAFolder:
        QVERIFY(QDir().mkpath(WorkFolder() + "/COM07.lock"));
        break;
    case Before::LeftoverImageFolder:
        QVERIFY(QDir().mkpath(WorkFolder() + "/COM07/run.exe/bin"));
        QVERIFY(WriteFile(WorkFolder() + "/COM07/run.exe/bin/old", "left over"));
        break;
    case Before::ImmutableLeftover:
        QVERIFY(QDir().mkpath(WorkFolder() + "/COM07"));
        QVERIFY(WriteFile(WorkFolder() + "/COM07/run.exe", FirmwareImage(1000, "1.00")));
        if (!SetImmutable(WorkFolder() + "/COM07/run.exe", true))
            QSKIP("chattr +i needs root and a file system that keeps the flag");
        break;
    case Before::StaleDisplay:
        display = StaleDisplay();
        break;
    }
    const auto mutableAgain = qScopeGuard([this] {
        if (QFileInfo::exists(WorkFolder() + "/COM07/run.exe"))
            SetImmutable(WorkFolder() + "/COM07/run.exe", false);
    });

    const QDeadlineTimer deadline(kRowLimitMs);
    // An X server of the row's own, which the row takes away.
    QProcess xServer;
    if (during == During::DisplayLost) {
        xServer.start("Xvfb",
                      {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        QVERIFY2(xServer.waitForReadyRead(static_cast<int>(deadline.remainingTime())),
                 "Xvfb did not start");
        display = ':' + QString::fromLatin1(xServer.readLine()).trimmed();
    }
    QProcess program;
    // Held back until the program's main unblocks it: the signal is there from its first step.
    if (during == During::SignalAtStart)
        program.setChildProcessModifier([] {
            sigset_t held;
            sigemptyset(&held);
            sigaddset(&held, SIGTERM);
            sigprocmask(SIG_BLOCK, &held, nullptr);
        });
    StartProgram(program, Program(), sim, packagePath, display);
    if (during == During::SignalAtStart) {
        QVERIFY(program.waitForStarted(static_cast<int>(deadline.remainingTime())));
        QCOMPARE(::kill(static_cast<pid_t>(program.processId()), signal), 0);
    }
    if (!box.isEmpty() && OnDesktop())
        QVERIFY2(PressKeyIn(box, "Return", deadline), "no box to answer");
    if (during != During::Nothing && during != During::SignalAtStart) {
        QVERIFY2(WaitForTranscript(sim, "block 3 size", deadline), sim.transcript().constData());
        const auto pid = static_cast<pid_t>(program.processId());
        if (during == During::Signal) {
            QCOMPARE(::kill(pid, signal), 0);
        } else if (during == During::TwoSignals) {
            QCOMPARE(::kill(pid, signal), 0);
            QThread::msleep(50);
            QCOMPARE(::kill(pid, SIGTERM), 0);
        } else if (during == During::DisplayLost)
            QVERIFY(StopXServer(xServer));
        else
            QVERIFY2(PressKeyIn("Quorlink", "alt+F4", deadline), "no window to close");
    }
    if (!program.waitForFinished(static_cast<int>(deadline.remainingTime()))) {
        program.kill();
        QFAIL(qPrintable(QStringLiteral("the run did not end within %1 ms").arg(kRowLimitMs)));
    }
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    qInfo("%s", qPrintable(errors.trimmed()));

    // Exactly one summary; on a pipe no progress is drawn.
    const QStringList summaries = errors.split('\n').filter(QRegularExpression("^COM7, "));
    QCOMPARE(summaries.size(), 1);
    // Nothing after it: Qt's own end of the process must not follow the summary.
    QCOMPARE(errors.trimmed().section('\n', -1), summaries[0]);
    const QRegularExpression form(
        QStringLiteral("^COM7, %1 \\((\\d+) bytes\\), (?:run\\.exe (\\d+) of (\\d+) bytes, "
                       "transfer \\d+\\.\\d\\d s(?:, \\d+ B/s)?|(no transfer)), (.*?): (.*)$")
            .arg(QRegularExpression::escape(packagePath)));
    const QRegularExpressionMatch parts = form.match(summaries[0]);
    QVERIFY2(parts.hasMatch(), qPrintable(summaries[0]));
    QCOMPARE(parts.captured(1).toLongLong(), QFileInfo(packagePath).size());
    if (sent.isEmpty()) {
        QVERIFY2(parts.hasCaptured(4), qPrintable(summaries[0]));
    } else {
        const qint64 bytesSent = parts.captured(2).toLongLong();
        const qint64 imageSize = parts.captured(3).toLongLong();
        QCOMPARE(imageSize, qint64(image.size()));
        const QString told = bytesSent == imageSize ? "all" : bytesSent == 0 ? "nothing" : "part";
        QCOMPARE(told, sent);
    }
    const char* signalName = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
    QCOMPARE(parts.captured(5), signal != 0 ? QStringLiteral("ended by %1").arg(signalName)
                                            : QStringLiteral("exit code %1").arg(exitCode));
    QCOMPARE(parts.captured(6), QString(outcome).replace("%work", WorkFolder()));
    QVERIFY(!errors.contains('\r'));

    if (signal != 0) {
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), signal);
    } else {
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(static_cast<signed char>(program.exitCode()), exitCode);
    }
    QFile kept(sim.path("Quorlink.ini"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), settings);

    if (status.isEmpty()) {
        QVERIFY(!sim.transcript().contains("rx \"*RST\""));
        return;
    }
    // The reset was understood, so it went out at the instrument's own rate.
    QVERIFY(sim.transcript().contains("rx \"*RST\""));
    CheckLoaderResult(sim, status, image);
}

// The line goes away when the program has switched it to the loader's settings after the reset,
// before the port is reopened for the transfer: the run ends at once, telling that the port could
// not be opened.
void TestUploadUnattended::lineLostAfterTheReset() {
    SimInstance sim({"--hangup-at-baud", "57600"});
    QVERIFY(sim.ready());
    const QString package = sim.path("rs_fw_9_77.zip");
    QVERIFY(WriteFirmwarePackage(package, FirmwareImage(20000, "9.77")));
    QVERIFY(WriteFile(sim.path("Quorlink.ini"), SettingsFor(sim)));
    QProcess program;
    StartProgram(program, Program(), sim, package);

    QVERIFY(program.waitForFinished(20000));
    const QByteArray errors = program.readAllStandardError();
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(
        static_cast<signed char>(program.exitCode()) == -1,
        qPrintable(QString::number(static_cast<signed char>(program.exitCode())) + " " + errors));
    QVERIFY2(errors.contains("Specified device not found (COM7: "), errors.constData());
    QVERIFY(sim.transcript().contains("rx \"*RST\"\n"));
}

// A second run for the port starts while the first waits for the loader after its reset: both
// would unpack into the same folder. No run may end with 0 unless the instrument holds exactly
// its image; the second finds the port taken and leaves the first one's files alone.
void TestUploadUnattended::twoRunsOnOnePort() {
    // The loader answers late, so that the second run is well under way before the first
    // opens its image.
    SimInstance sim({"--reset-delay", "5000"});
    QVERIFY(sim.ready());
    const QByteArray imageA = FirmwareImage(20000, "9.77", 1);
    const QByteArray imageB = FirmwareImage(30000, "9.88", 2);
    QVERIFY(WriteFirmwarePackage(sim.path("rs_fw_a.zip"), imageA));
    QVERIFY(WriteFirmwarePackage(sim.path("rs_fw_b.zip"), imageB));
    QVERIFY(WriteFile(sim.path("Quorlink.ini"), SettingsFor(sim)));

    QProcess first;
    StartProgram(first, Program(), sim, sim.path("rs_fw_a.zip"));
    QTRY_VERIFY_WITH_TIMEOUT(sim.transcript().contains("rx \"*RST\""), 20000);
    QProcess second;
    StartProgram(second, Program(), sim, sim.path("rs_fw_b.zip"));

    QVERIFY(first.waitForFinished(30000));
    const int firstCode = static_cast<signed char>(first.exitCode());
    QFile received(sim.imagePath("run.exe"));
    const QByteArray held = received.open(QIODevice::ReadOnly) ? received.readAll() : QByteArray();
    QVERIFY(second.waitForFinished(30000));
    const int secondCode = static_cast<signed char>(second.exitCode());
    const QByteArray secondErrors = second.readAllStandardError();
    qInfo("first %d, second %d: %s", firstCode, secondCode, secondErrors.trimmed().constData());

    QVERIFY2(firstCode != 0 || held == imageA,
             qPrintable(QStringLiteral("the first run ended 0, the instrument holds %1 bytes")
                            .arg(held.size())));
    QCOMPARE(firstCode, 0);
    QCOMPARE(secondCode, -1);
    QVERIFY2(secondErrors.contains("COM7 is in use by another run"), secondErrors.constData());
}

// From before the reset until the transfer runs at the loader's rate, the port is closed and
// reopened; the run lock must hold through that gap, or a second run started in it would unpack
// over the image this one is about to send. Looked at from outside, as that second run would
// find it, without taking it.
void TestUploadUnattended::runLockHeldFromResetToTransfer() {
    SimInstance sim({"--reset-delay", "1000"});
    QVERIFY(sim.ready());
    const QString package = sim.path("rs_fw_9_77.zip");
    QVERIFY(WriteFirmwarePackage(package, FirmwareImage(20000, "9.77")));
    QVERIFY(WriteFile(sim.path("Quorlink.ini"), SettingsFor(sim)));
    QProcess program;
    StartProgram(program, Program(), sim, package);
    const QDeadlineTimer deadline(kRowLimitMs);
    QVERIFY2(WaitForTranscript(sim, "rx \"*RST\"", deadline), sim.transcript().constData());

    const int fd =
        ::open(QFile::encodeName(WorkFolder() + "/COM07.lock").constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const auto closeLock = qScopeGuard([fd] { ::close(fd); });
    int looks = 0;
    while (!sim.transcript().contains("block 1 size") && !deadline.hasExpired()) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        QCOMPARE(::fcntl(fd, F_GETLK, &whole), 0);
        QVERIFY2(whole.l_type != F_UNLCK,
                 qPrintable(QStringLiteral("the lock was free after %1 looks").arg(looks)));
        ++looks;
        QThread::msleep(5);
    }
    QVERIFY(program.waitForFinished(static_cast<int>(deadline.remainingTime())));
    QCOMPARE(static_cast<signed char>(program.exitCode()), 0);
    qInfo("%d looks", looks);
}

void TestUploadUnattended::endsWhateverItsStandardStreams_data() {
    // Run by the shell: "$0" is the program, "$@" its arguments.
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<bool>("trace");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("status");

    // Closed, the descriptors' numbers would go to the program's own sockets and ports, which
    // would then get its messages and its trace.
    const QString closed = QStringLiteral("exec \"$0\" \"$@\" <&- >&- 2>&-");
    QTest::newRow("all three closed, the loader cancels")
        << closed << QStringList{"--can-block", "2"} << false << -5 << "receiver-cancelled";
    QTest::newRow("all three closed, wire trace on")
        << closed << QStringList{} << true << 0 << "ok";
    // The reader goes after one byte: what the program writes after it fails, and nothing else.
    const QString head =
        QStringLiteral("\"$0\" \"$@\" 2>&1 | head -c1 >/dev/null; exit ${PIPESTATUS[0]}");
    QTest::newRow("| head -c1") << head << QStringList{} << false << 0 << "ok";
    QTest::newRow("| head -c1, wire trace on") << head << QStringList{} << true << 0 << "ok";
}

void TestUploadUnattended::endsWhateverItsStandardStreams() {
    QFETCH(QString, shell);
    QFETCH(QStringList, simArguments);
    QFETCH(bool, trace);
    QFETCH(int, exitCode);
    QFETCH(QString, status);

    SimInstance sim(simArguments);
    QVERIFY(sim.ready());
    const QByteArray image = FirmwareImage(20000, "9.77");
    const QString package = sim.path("rs_fw_9_77.zip");
    QVERIFY(WriteFirmwarePackage(package, image));
    QVERIFY(WriteFile(sim.path("Quorlink.ini"), SettingsFor(sim)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    environment.insert("QUORLINK_INI", sim.path("Quorlink.ini"));
    if (trace)
        environment.insert("QT_LOGGING_RULES", "quorlink.ymodem.debug=true");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start("bash", {"-c", shell, Program(), "-com7", "-fw" + package});
    // Closed ones are held on /dev/null, whatever the program opens after them.
    if (shell.startsWith("exec ")) {
        QVERIFY2(WaitForTranscript(sim, "block 1 size", QDeadlineTimer(kRowLimitMs)),
                 sim.transcript().constData());
        for (const int fd : {0, 1, 2})
            QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(program.processId()).arg(fd))
                         .symLinkTarget(),
                     QStringLiteral("/dev/null"));
    }
    if (!program.waitForFinished(kRowLimitMs)) {
        program.kill();
        QFAIL(qPrintable(QStringLiteral("the run did not end within %1 ms").arg(kRowLimitMs)));
    }
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(static_cast<signed char>(program.exitCode()), exitCode);
    CheckLoaderResult(sim, status, image);
}

// The loader acknowledges the block that closes the batch and the line goes a moment later (a USB
// bridge that goes as the new firmware starts): once the transfer has read that acknowledgement,
// the image has arrived, whichever of the two the program takes first. Many runs, since the order
// is a race. A pty drops what its far end has not read yet when it hangs up: a run whose trace
// shows no acknowledgement must fail, with the line's end as its cause.
void TestUploadUnattended::lineHungUpRightAfterTheLastAck() {
    constexpr int kRuns = 12;
    const QDeadlineTimer deadline(6 * kRowLimitMs);
    // The wire trace tells whether the transfer read the acknowledgement.
    qputenv("QT_LOGGING_RULES", "quorlink.ymodem.debug=true");
    const auto traceOff = qScopeGuard([] { qunsetenv("QT_LOGGING_RULES"); });
    int proven = 0;
    for (int run = 1; run <= kRuns && !deadline.hasExpired(); ++run) {
        SimInstance sim({"--hangup-after-batch-end", "1"});
        QVERIFY(sim.ready());
        const QString package = sim.path("rs_fw_9_77.zip");
        QVERIFY(WriteFirmwarePackage(package, FirmwareImage(3000, "9.77")));
        QVERIFY(WriteFile(sim.path("Quorlink.ini"), SettingsFor(sim)));
        QProcess program;
        StartProgram(program, Program(), sim, package);
        QVERIFY(program.waitForFinished(static_cast<int>(deadline.remainingTime())));
        const QByteArray errors = program.readAllStandardError();
        QCOMPARE(sim.nextResult(10000).value("status"), QStringLiteral("ok"));
        const QByteArray summary = errors.trimmed().split('\n').last();
        const int exitCode = static_cast<signed char>(program.exitCode());
        if (errors.contains("end 0 (done)")) {
            ++proven;
            QVERIFY2(exitCode == 0 && summary.endsWith("exit code 0: the firmware was sent"),
                     qPrintable(QStringLiteral("run %1: ").arg(run) + QString::fromUtf8(summary)));
        } else {
            QVERIFY2(exitCode == -5 && summary.endsWith("went away during the transfer: the "
                                                        "adapter was unplugged or the line hung "
                                                        "up)"),
                     qPrintable(QStringLiteral("run %1: ").arg(run) + QString::fromUtf8(summary)));
        }
    }
    QVERIFY2(!deadline.hasExpired(), "the runs took too long");
    qInfo("%d of %d runs read the last ACK before the line went", proven, kRuns);
    QVERIFY(proven > 0);
}

// Standard error on a terminal: one progress line with the window's progress text and the port,
// drawn over itself while the image is sent, then the summary on a line of its own.
void TestUploadUnattended::progressLineOnATerminal() {
    SimInstance sim({});
    QVERIFY(sim.ready());
    const QString package = sim.path("rs_fw_9_77.zip");
    QVERIFY(WriteFirmwarePackage(package, FirmwareImage(20000, "9.77")));
    QVERIFY(WriteFile(sim.path("Quorlink.ini"), SettingsFor(sim)));
    PtyPair terminal;
    QProcess program;
    program.setChildProcessModifier([&terminal] { ::dup2(terminal.Slave(), STDERR_FILENO); });
    StartProgram(program, Program(), sim, package);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(static_cast<signed char>(program.exitCode()), 0);

    const QByteArray shown = terminal.ReadMaster(1 << 20, 1000);
    const qsizetype first = shown.indexOf("\rCOM7: 5% (1kB / 19kB)\033[K");
    const qsizetype last = shown.indexOf("\rCOM7: 100% (19kB / 19kB)\033[K\n");
    QVERIFY2(first >= 0 && last > first, shown.constData());
    QVERIFY(!shown.mid(first, last - first).contains('\n'));
    QVERIFY2(shown.mid(last).contains("\nCOM7, " + QFile::encodeName(package) + " ("),
             shown.constData());
    QVERIFY(shown.trimmed().endsWith("exit code 0: the firmware was sent"));
}

QTEST_GUILESS_MAIN(TestUploadUnattended)
#include "tst_upload_unattended.moc"
