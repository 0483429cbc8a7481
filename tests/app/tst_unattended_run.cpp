// The real program started the way a production script starts it, without any display.

#include "tests/sim/sim_fixture.h"
#include "tests/upload/zip_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

class TestUnattendedRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void endsByItself_data();
    void endsByItself();
    void interactiveWithoutDisplayEnds_data();
    void interactiveWithoutDisplayEnds();
    void interactiveStartOpensAtTheGivenRate_data();
    void interactiveStartOpensAtTheGivenRate();

private:
    void WriteSettings(const QByteArray& text);
    QByteArray ReadSettings() const;
    // Without a display. With `offscreen` the caller chooses Qt's offscreen platform, as an
    // interactive run needs and some scripts do; an unattended run otherwise chooses it itself.
    void Start(QProcess& program, const QStringList& arguments, bool offscreen = false,
               const QString& settingsPath = {}) const;

    std::unique_ptr<QTemporaryDir> FDir;
    // A copy of the program in a folder of its own: its work folder beside it is the test's own,
    // so that runs of other tests for the same port do not find it in use.
    QTemporaryDir FProgramDir;
};

void TestUnattendedRun::initTestCase() {
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORLINK_BIN_DIR") + "/app/quorlink",
                        FProgramDir.filePath("quorlink")));
}

void TestUnattendedRun::init() {
    FDir = std::make_unique<QTemporaryDir>();
}

void TestUnattendedRun::WriteSettings(const QByteArray& text) {
    QFile file(FDir->filePath("Quorlink.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray TestUnattendedRun::ReadSettings() const {
    QFile file(FDir->filePath("Quorlink.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestUnattendedRun::Start(QProcess& program, const QStringList& arguments, bool offscreen,
                              const QString& settingsPath) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    if (offscreen)
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QUORLINK_INI",
                       settingsPath.isEmpty() ? FDir->filePath("Quorlink.ini") : settingsPath);
    program.setProcessEnvironment(environment);
    program.start(FProgramDir.filePath("quorlink"), arguments);
}

void TestUnattendedRun::endsByItself_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("offscreen");
    // The start of the summary's cause: what set the exit code.
    QTest::addColumn<QString>("cause");

    const QString firmware = QFINDTESTDATA("tst_unattended_run.cpp");
    const QString broken = "-fw" + QFINDTESTDATA("fixtures/broken_fw.zip");
    QTest::newRow("-fw names a missing file") << QStringList{"-fw/nonexistent/rs_fw.zip"} << -4
                                              << false << "The firmware file \"/nonexistent/";
    // A package, which is not asked about before the port opens.
    QTest::newRow("the port cannot be opened")
        << QStringList{"-com7", "-fw<package>"} << -1 << false << "Specified device not found";
    // A port that is not listed leaves none chosen: the message names the one asked for.
    QTest::newRow("-com names a port that is not listed")
        << QStringList{"-com240", "-fw<package>"} << -1 << false
        << "Specified device not found (COM240).";
    QTest::newRow("a package that is no zip archive")
        << QStringList{broken} << -6 << false
        << "the package cannot be unpacked: it cannot be opened as a zip archive (Not a zip "
           "archive)";
    // Nobody sees a box on the offscreen platform either, whoever chose it.
    QTest::newRow("no zip archive, offscreen chosen by the caller")
        << QStringList{broken} << -6 << true << "the package cannot be unpacked: ";
    QTest::newRow("a value that is not a number")
        << QStringList{"-fw" + firmware, "-bX"} << -7 << false << "'X' is not a valid integer";
}

void TestUnattendedRun::endsByItself() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, offscreen);
    QFETCH(QString, cause);

    // COM7 is a device that has gone away.
    const QByteArray settings = "[PORTS]\nCOM7=" + QFile::encodeName(FDir->filePath("gone")) +
                                "\n[PORT]\nPort=7\nMaxPortNumb=300\n[COM]\nBaudRate7=9600\n";
    WriteSettings(settings);
    const QString package = FDir->filePath("rs_fw_9_79.zip");
    QVERIFY(WriteZip(package, {{"run.exe", QByteArray(2000, 'x')}}));
    arguments.replaceInStrings("<package>", package);
    QProcess program;
    QElapsedTimer clock;
    clock.start();
    Start(program, arguments, offscreen);
    QVERIFY(program.waitForFinished(30000));
    qInfo("ended after %lld ms", clock.elapsed());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(static_cast<signed char>(program.exitCode()), exitCode);
    QCOMPARE(ReadSettings(), settings);
    const QString summary =
        QString::fromLocal8Bit(program.readAllStandardError()).trimmed().section('\n', -1);
    const QString told = summary.section(QStringLiteral(", exit code %1: ").arg(exitCode), 1);
    QVERIFY2(told.section(" (", 1).startsWith(cause), qPrintable(summary));
}

void TestUnattendedRun::interactiveWithoutDisplayEnds_data() {
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("-fw followed by a blank") << QStringList{"-com3", "-fw", "firmware.zip"};
    QTest::newRow("-fw without a path") << QStringList{"-fw"};
    QTest::newRow("-fw beside the positional form")
        << QStringList{"COM3", "9600", "4", "0", "0", "SIG", "-fwrs_fw.zip"};
}

// A command line that names no firmware file starts the window: without a display it ends at
// once, as any Qt program does, saying why, instead of running for ever unseen.
void TestUnattendedRun::interactiveWithoutDisplayEnds() {
    QFETCH(QStringList, arguments);

    QProcess program;
    Start(program, arguments);
    QVERIFY(program.waitForFinished(20000));
    QVERIFY(program.exitStatus() == QProcess::CrashExit || program.exitCode() != 0);
    const QByteArray errors = program.readAllStandardError();
    QVERIFY2(errors.contains("display"), errors.constData());
}

void TestUnattendedRun::interactiveStartOpensAtTheGivenRate_data() {
    QTest::addColumn<bool>("saveFails");
    QTest::newRow("settings saved") << false;
    // Nobody may be there to answer a box: the failure goes to standard error.
    QTest::newRow("settings cannot be saved") << true;
}

void TestUnattendedRun::interactiveStartOpensAtTheGivenRate() {
    QFETCH(bool, saveFails);
    SimInstance sim({});
    QVERIFY(sim.ready());
    const QByteArray settings = "[PORTS]\nCOM7=" + QFile::encodeName(sim.link()) +
                                "\n[PORT]\nPort=0\n[COM]\nBaudRate7=9600\n";
    WriteSettings(settings);
    // Read from the test's file, saved to a folder that does not exist.
    const QString unsavable = FDir->filePath("gone/Quorlink.ini");
    if (saveFails) {
        QVERIFY(QDir(FDir->path()).mkdir("gone"));
        QVERIFY(QFile::copy(FDir->filePath("Quorlink.ini"), unsavable));
    }

    // The line's rate as the program set it, seen from a second opener of the pty.
    const auto lineRate = [&sim]() -> speed_t {
        const int fd =
            ::open(QFile::encodeName(sim.link()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return 0;
        termios line{};
        tcgetattr(fd, &line);
        ::close(fd);
        return cfgetospeed(&line);
    };
    QCOMPARE(lineRate(), speed_t(B9600));
    QProcess program;
    Start(program, {"-com7", "-b19200", "-o1"}, true, saveFails ? unsavable : QString());
    QVERIFY(program.waitForStarted(30000));
    QTRY_COMPARE_WITH_TIMEOUT(lineRate(), speed_t(B19200), 20000);
    QCOMPARE(program.state(), QProcess::Running);
    if (saveFails)
        QVERIFY(QDir(FDir->filePath("gone")).removeRecursively());

    // The window closes on SIGTERM and saves: the rate is the port's from now on.
    program.terminate();
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QByteArray errors = program.readAllStandardError();
    if (saveFails) {
        QVERIFY2(errors.contains("Error: The INI file could not be saved. ("), errors.constData());
        QCOMPARE(ReadSettings(), settings);
    } else {
        QVERIFY2(ReadSettings().contains("BaudRate7=19200"), ReadSettings().constData());
    }
}

QTEST_GUILESS_MAIN(TestUnattendedRun)
#include "tst_unattended_run.moc"
