// The command-line help, through the real program.

#include "support/exe_version.h"

#include <sched.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs a copy of the built program as a child process. It checks what the help switches print,
// that they write no file, and that they end with zero even without an output. It also checks that
// other arguments start the program instead, and which CPU the program runs on.
class TestUsageText : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void helpPrintsUsageAndTouchesNothing_data();
    void helpPrintsUsageAndTouchesNothing();
    void helpWithoutConsoleEndsWithZero_data();
    void helpWithoutConsoleEndsWithZero();
    void otherArgumentsStartTheProgram_data();
    void otherArgumentsStartTheProgram();
    void programRunsOnTheLowestAllowedCpu();

private:
    // A copy of the program in a folder of its own, so that a settings file
    // written beside it would show.
    QTemporaryDir FFolder;
    // Path of that copy, set by initTestCase and started by every test function.
    QString FProgram;
};

void TestUsageText::initTestCase() {
    const QString built = qEnvironmentVariable("QUORLINK_BIN_DIR") + "/app/quorlink";
    QVERIFY2(QFile::exists(built), qPrintable(built));
    QVERIFY(FFolder.isValid());
    FProgram = FFolder.filePath("quorlink");
    QVERIFY(QFile::copy(built, FProgram));
}

// Every row must print the same text and nothing else, whatever follows the switch.
void TestUsageText::helpPrintsUsageAndTouchesNothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("-h") << QStringList{"-h"};
    QTest::newRow("-help: only two characters count") << QStringList{"-help"};
    QTest::newRow("/?") << QStringList{"/?"};
    QTest::newRow("-? with more arguments") << QStringList{"-?", "-com3"};
    QTest::newRow("/h") << QStringList{"/h"};
}

void TestUsageText::helpPrintsUsageAndTouchesNothing() {
    QFETCH(QStringList, arguments);
    const CExeVersion version(FProgram.toStdString());
    const QByteArray expected =
        "\n\n" + QByteArray::fromStdString(version.ProductName()) + " " +
        QByteArray::fromStdString(version.MajorVersion()) + "." +
        QByteArray::fromStdString(version.MinorVersion()) + "\n" +
        QByteArray::fromStdString(version.LegalCopyright()) + "\n" +
        "Usage: quorlink [<options>...]\n"
        "<Options>\n"
        "  -dev (DEVICE_TYPE)            0..1   0-RS,1-SG\n"
        "  -com (COM_PORT_NUMB)        0..255\n"
        "  -o   (COM_PORT_OPEN)          0..1   0-closed,1-open\n"
        "  -b   (BAUD_RATE)       300..115200   "
        "300,600,1200,2400,4800,9600,19200,38400,57600,115200\n"
        "  -dat (DATA_BITS)              4..8\n"
        "  -p   (PARITY)                 0..4   0-None,1-Odd,2-Even,3-Mark,4-Space\n"
        "  -s   (STOP_BITS)              0..2   0-1,1-1.5,2-2\n"
        "  -max (MAX_COM_PORT)         0..255   (0-no_scan, 32-default)\n"
        "  -fw  (FIRMWARE)             \"path\"   (use double quotes if spaces are present)\n"
        "\n"
        "Press enter to continue\n";
    // Requires version information in the program, so that the header is compared against real
    // values.
    QVERIFY(!version.ProductName().empty());

    QProcess program;
    program.start(FProgram, arguments);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(), expected);
    // The folder must still hold only the copy, so help has written no settings file beside the
    // program.
    QCOMPARE(QDir(FFolder.path()).entryList(QDir::Files), QStringList{"quorlink"});
}

void TestUsageText::helpWithoutConsoleEndsWithZero_data() {
    QTest::addColumn<QString>("script");
    QTest::newRow("output closed") << R"("$0" -h >&-)";
    QTest::newRow("reader gone") << R"("$0" -h | true; exit ${PIPESTATUS[0]})";
}

void TestUsageText::helpWithoutConsoleEndsWithZero() {
    QFETCH(QString, script);
    QProcess shell;
    // bash takes the argument after the script as $0, so each script runs the copy. The first
    // script closes its standard output; the second pipes it into true, which exits without
    // reading, and PIPESTATUS[0] gives the program's exit code rather than that of true.
    shell.start("bash", {"-c", script, FProgram});
    QVERIFY(shell.waitForFinished(30000));
    QCOMPARE(shell.exitCode(), 0);
}

void TestUsageText::otherArgumentsStartTheProgram_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withDisplaySetting");
    QTest::newRow("-H: case counts") << QStringList{"-H"} << true;
    QTest::newRow("-h as second argument") << QStringList{"-com3", "-h"} << true;
    QTest::newRow("unattended run without any display")
        << QStringList{"-fw" + FFolder.filePath("missing.zip")} << false;
}

void TestUsageText::otherArgumentsStartTheProgram() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, withDisplaySetting);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    // Two rows run on the offscreen platform, while the unattended row has neither a display nor a
    // chosen platform and must get by without either.
    if (withDisplaySetting)
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    else
        environment.remove("QT_QPA_PLATFORM");
    program.setProcessEnvironment(environment);
    program.start(FProgram, arguments);
    QVERIFY(program.waitForStarted(30000));
    // The help would end at once; the program runs on (or ends normally, an
    // unattended run on its own) and never fails for want of a display.
    if (program.waitForFinished(2000))
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // Empty standard output shows that no usage was printed, and an error naming the platform
    // plugin would mean that Qt could start no platform.
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    QVERIFY2(!program.readAllStandardError().contains("platform plugin"),
             "no platform could be started");
    program.kill();
    program.waitForFinished(30000);
}

// Finds the lowest CPU in the test's own affinity mask: with CPUs 2 and 3 allowed, the loop stops
// at 2, and the child's list must then read just "2".
void TestUsageText::programRunsOnTheLowestAllowedCpu() {
    cpu_set_t allowed;
    QCOMPARE(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    int lowest = 0;
    while (!CPU_ISSET(lowest, &allowed))
        ++lowest;

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    // -H is not a help switch, so the program starts, on the offscreen platform because no display
    // is needed.
    program.start(FProgram, {"-H"});
    QVERIFY(program.waitForStarted(30000));
    QFile status(QString("/proc/%1/status").arg(program.processId()));
    // Reopens the status file on every call, so that each poll of QTRY reads the current list,
    // such as "0-3", until it matches.
    const auto allowedCpus = [&status] {
        status.open(QIODevice::ReadOnly);
        const QByteArray text = status.readAll();
        status.close();
        const QRegularExpression line("Cpus_allowed_list:\\s*(\\S+)");
        return line.match(QString::fromLatin1(text)).captured(1);
    };
    QTRY_COMPARE_WITH_TIMEOUT(allowedCpus(), QString::number(lowest), 30000);
    program.kill();
    program.waitForFinished(30000);
}

QTEST_GUILESS_MAIN(TestUsageText)
#include "tst_usage_text.moc"
