// The real program uploading a package unattended, as a production script runs it, to the
// simulated instrument: what arrives, the exit code, and how long a failure takes to be told.

#include "firmware_package.h"
#include "tests/common/pty_pair.h"
#include "tests/sim/sim_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class TestUploadUnattended : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void endsWithTheTransfersResult_data();
    void endsWithTheTransfersResult();
    void lineLostAfterTheReset();
    void twoRunsOnOnePort();
    void progressLineOnATerminal();

private:
    // A copy of the program in a folder of its own: its work folder beside it is the test's own,
    // so that runs of other tests for the same port do not find it in use.
    QString Program() const { return FProgramDir.filePath("quorlink"); }
    QTemporaryDir FProgramDir;
};

namespace {

// COM7 at the instrument's own 9600 baud, 8N1.
QByteArray SettingsFor(const SimInstance& sim) {
    return "[PORTS]\nCOM7=" + QFile::encodeName(sim.link()) +
           "\n[PORT]\nPort=7\nLastUsedPort=1\n[COM]\nDevice7=0\n"
           "BaudRate7=9600\nDatabits7=4\nParity7=0\nStopBit7=0\n";
}

// The program uploading the package unattended, without a display, on the settings file
// Quorlink.ini in the simulator's folder.
void StartProgram(QProcess& program, const QString& executable, const SimInstance& sim,
                  const QString& package) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    environment.insert("QUORLINK_INI", sim.path("Quorlink.ini"));
    program.setProcessEnvironment(environment);
    program.start(executable, {"-com7", "-fw" + package});
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

void TestUploadUnattended::initTestCase() {
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORLINK_BIN_DIR") + "/app/quorlink", Program()));
}

void TestUploadUnattended::endsWithTheTransfersResult_data() {
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<bool>("withImage");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("limitMs");
    // The summary line's end: the exit code's meaning and, after a failure, its reason.
    QTest::addColumn<QString>("outcome");

    QTest::newRow("image arrives")
        << QStringList{} << true << 0 << "ok" << 20000 << "transfer: the firmware was sent";
    QTest::newRow("package without run.exe")
        << QStringList{} << false << -6 << "" << 20000
        << "no transfer: the package cannot be used, or the upload was declined (Run.exe does "
           "not exist !)";
    // The first NAK ends the upload; no 30 s time-out is waited for.
    QTest::newRow("NAK to every block")
        << QStringList{"--nak-blocks", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"} << true
        << -5 << "sender-cancelled" << 20000
        << "transfer: the transfer did not complete (An error occured during communication with "
           "device. (-15))";
    // The instrument cancels after the image was announced.
    QTest::newRow("CAN after block 2")
        << QStringList{"--can-block", "2"} << true << -5 << "receiver-cancelled" << 20000
        << "transfer: the transfer did not complete (Upload not completed: the transfer ended "
           "with exit code -4.)";
    // The loader refuses the file it is offered, before any block.
    QTest::newRow("CAN to the file header")
        << QStringList{"--can-block", "0"} << true << -5 << "receiver-cancelled" << 20000
        << "transfer: the transfer did not complete (Upload not completed: the transfer ended "
           "with exit code -4.)";
    // The line goes away: the transfer is cancelled at once, not after its time-outs.
    QTest::newRow("hang-up mid-transfer")
        << QStringList{"--hangup-after-block", "3"} << true << -5 << "hangup" << 20000
        << "transfer: the transfer did not complete (Upload not completed: the transfer ended "
           "with exit code -3.)";
}

void TestUploadUnattended::endsWithTheTransfersResult() {
    QFETCH(QStringList, simArguments);
    QFETCH(bool, withImage);
    QFETCH(int, exitCode);
    QFETCH(QString, status);
    QFETCH(int, limitMs);
    QFETCH(QString, outcome);

    SimInstance sim(simArguments);
    QVERIFY(sim.ready());
    const QByteArray image = FirmwareImage(20000, "9.77");
    const QString package = sim.path("rs_fw_9_77.zip");
    QVERIFY(withImage ? WriteFirmwarePackage(package, image)
                      : WriteZip(package, {{"readme.txt", "no image"}}));
    const QByteArray settings = SettingsFor(sim);
    QVERIFY(WriteFile(sim.path("Quorlink.ini"), settings));

    QProcess program;
    QElapsedTimer clock;
    clock.start();
    StartProgram(program, Program(), sim, package);
    QVERIFY(program.waitForFinished(120000));
    const qint64 elapsed = clock.elapsed();
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    qInfo("exit %d after %lld ms: %s", static_cast<signed char>(program.exitCode()), elapsed,
          qPrintable(errors.trimmed()));

    // The run ends with its summary; on a pipe no progress is drawn.
    const QString summary = errors.trimmed().section('\n', -1);
    const QRegularExpression form(
        QStringLiteral("^COM7, %1 \\((\\d+) bytes\\), (transfer \\d+\\.\\d\\d s|no transfer), "
                       "exit code %2: (.*)$")
            .arg(QRegularExpression::escape(package))
            .arg(exitCode));
    const QRegularExpressionMatch parts = form.match(summary);
    QVERIFY2(parts.hasMatch(), qPrintable(summary));
    QCOMPARE(parts.captured(1).toLongLong(), QFileInfo(package).size());
    QCOMPARE(QString(parts.captured(2) == "no transfer" ? "no transfer" : "transfer"),
             outcome.section(':', 0, 0));
    QCOMPARE(parts.captured(3), outcome.section(": ", 1));
    QVERIFY(!errors.contains('\r'));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(static_cast<signed char>(program.exitCode()), exitCode);
    QVERIFY2(elapsed < limitMs, qPrintable(QString::number(elapsed)));
    QFile kept(sim.path("Quorlink.ini"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), settings);
    if (status.isEmpty())
        return;

    // The reset was understood, so it went out at the instrument's own rate.
    QVERIFY(sim.transcript().contains("rx \"*RST\""));
    const QMap<QString, QString> result = sim.nextResult(10000);
    QVERIFY2(result.value("status") == status, sim.transcript().right(600).constData());
    if (exitCode != 0)
        return;
    QFile received(sim.imagePath("run.exe"));
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), image);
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

    QVERIFY(first.waitForFinished(60000));
    const int firstCode = static_cast<signed char>(first.exitCode());
    QFile received(sim.imagePath("run.exe"));
    const QByteArray held = received.open(QIODevice::ReadOnly) ? received.readAll() : QByteArray();
    QVERIFY(second.waitForFinished(60000));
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
    QVERIFY(program.waitForFinished(60000));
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
