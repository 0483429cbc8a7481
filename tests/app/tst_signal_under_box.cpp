// The real program's window on a desktop (Xvfb with a window manager), uploading to the simulated
// instrument as the user started it with F9: a termination signal while a modal box is open
// during the transfer ends the process, and the loader is sent its cancel first instead of being
// left waiting in the middle of the batch.

#include "tests/common/desktop_input.h"
#include "tests/sim/sim_fixture.h"
#include "tests/upload/firmware_package.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {

// No row may take longer; a row that does fails by its name, well inside CTest's limit.
constexpr int kRowLimitMs = 40000;

// How the box comes up during the transfer.
enum class Box { About, Error };

} // namespace

Q_DECLARE_METATYPE(Box)

class TestSignalUnderBox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void loaderGetsTheCancel_data();
    void loaderGetsTheCancel();

private:
    // A copy of the program in a folder of its own: its work folder beside it is the test's own.
    QTemporaryDir FProgramDir;
};

void TestSignalUnderBox::initTestCase() {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
        QSKIP("needs a desktop: run through tests/common/with_window_manager.sh");
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORLINK_BIN_DIR") + "/app/quorlink",
                        FProgramDir.filePath("quorlink")));
}

void TestSignalUnderBox::loaderGetsTheCancel_data() {
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<Box>("box");
    QTest::addColumn<QString>("title");

    // Paced at the line rate, so that the image is still on the line when the box is up.
    QTest::newRow("About box") << QStringList{"--line-rate"} << Box::About << "About";
    // The transfer's error box holds the sender until it is answered.
    QTest::newRow("error box") << QStringList{"--nak-blocks", "3"} << Box::Error << "Error";
}

void TestSignalUnderBox::loaderGetsTheCancel() {
    QFETCH(QStringList, simArguments);
    QFETCH(Box, box);
    QFETCH(QString, title);

    SimInstance sim(simArguments);
    QVERIFY(sim.ready());
    const QString package = sim.path("rs_fw_9_77.zip");
    QVERIFY(WriteFirmwarePackage(package, FirmwareImage(60000, "9.77")));
    {
        QFile settings(sim.path("Quorlink.ini"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[PORTS]\nCOM7=" + QFile::encodeName(sim.link()) +
                       "\n[PORT]\nPort=7\n[COM]\nDevice7=0\nBaudRate7=9600\n"
                       "[DEVICE]\nFirmwareFile=" +
                       QFile::encodeName(package) + "\n");
    }

    const QDeadlineTimer deadline(kRowLimitMs);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORLINK_INI", sim.path("Quorlink.ini"));
    program.setProcessEnvironment(environment);
    // The window starts with the package chosen; F9 starts the upload as the user does.
    program.start(FProgramDir.filePath("quorlink"), {"-com7"});
    const auto cleanUp = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    });
    QVERIFY2(PressKeyIn("Quorlink", "F9", deadline), "no window to start the upload in");
    // A double-click on the version panel, the status bar's first, opens the About box.
    if (box == Box::About) {
        QVERIFY2(WaitForTranscript(sim, "block 3 size", deadline), sim.transcript().constData());
        QVERIFY2(DoubleClickIn("Quorlink", 10, -6, deadline), "no window to double-click");
    }
    QVERIFY2(!ActivateWindow(title, deadline).isEmpty(), "the box did not open");

    QCOMPARE(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    QVERIFY2(program.waitForFinished(static_cast<int>(deadline.remainingTime())),
             "the process did not end");
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(program.exitCode(), SIGTERM);
    const QMap<QString, QString> result = sim.nextResult(10000);
    QVERIFY2(result.value("status") == "sender-cancelled", sim.transcript().right(600).constData());
    QVERIFY(sim.transcript().contains("cancelled by the sender"));
}

QTEST_GUILESS_MAIN(TestSignalUnderBox)
#include "tst_signal_under_box.moc"
