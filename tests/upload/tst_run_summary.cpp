// The summary line an unattended run ends with, exactly as scripts read it: the port, the file,
// what the transfer sent, how long it took and how fast, and how the run ended.

#include "upload/run_summary.h"

#include <QtTest>

// QTest::addColumn<RunSummary> needs the type registered with Qt's meta-type system.
Q_DECLARE_METATYPE(RunSummary)

class TestRunSummary : public QObject {
    Q_OBJECT

private slots:
    void composed_data();
    void composed();
};

namespace {

// Every row shares the same port 7 (shown as COM7), file and package size 20301. Only the
// transfer, the exit code, the cause and the signal differ between rows.
RunSummary Summary(std::optional<TransferFigures> transfer, std::int32_t exitCode,
                   const std::string& cause = {}, const std::string& signal = {}) {
    RunSummary summary;
    summary.Port = 7;
    summary.File = "/srv/rs_fw_9_77.zip";
    summary.FileSize = 20301;
    summary.Transfer = std::move(transfer);
    summary.ExitCode = exitCode;
    summary.Cause = cause;
    summary.Signal = signal;
    return summary;
}

// The figures are the image name, the bytes sent, the image's full 20000 bytes and the time in ms.
TransferFigures Sent(std::int64_t bytes, std::int64_t timeMs) {
    return {"run.exe", bytes, 20000, timeMs};
}

} // namespace

void TestRunSummary::composed_data() {
    QTest::addColumn<RunSummary>("summary");
    QTest::addColumn<QString>("line");

    // 20000 bytes in 949 ms are 21074 B/s; rounding the time to whole seconds first would say
    // 21000.
    QTest::newRow("image sent")
        << Summary(Sent(20000, 949), 0)
        << "COM7, /srv/rs_fw_9_77.zip (20301 bytes), run.exe 20000 of 20000 bytes, transfer "
           "0.94 s, 21074 B/s, exit code 0: the firmware was sent";
    // 2949 ms shows as 2.94 s, not 2.95. The rate 20000 * 1000 / 2949 = 6781.9 also shows cut, as
    // 6781.
    QTest::newRow("seconds and hundredths, cut, not rounded")
        << Summary(Sent(20000, 2949), 0)
        << "COM7, /srv/rs_fw_9_77.zip (20301 bytes), run.exe 20000 of 20000 bytes, transfer "
           "2.94 s, 6781 B/s, exit code 0: the firmware was sent";
    // 61234 ms gives 61.23 s, and 3072 * 1000 / 61234 = 50.2 gives 50 B/s. The newline in the
    // cause comes out as a space, so the summary stays on one line.
    QTest::newRow("part of the image, then a failure")
        << Summary(Sent(3072, 61234), -5, "COM7 went away\nduring the transfer")
        << "COM7, /srv/rs_fw_9_77.zip (20301 bytes), run.exe 3072 of 20000 bytes, transfer "
           "61.23 s, 50 B/s, exit code -5: the transfer did not complete (COM7 went away during "
           "the transfer)";
    // No time has passed: no rate rather than a division by zero.
    QTest::newRow("zero time")
        << Summary(Sent(0, 0), -5, "stopped")
        << "COM7, /srv/rs_fw_9_77.zip (20301 bytes), run.exe 0 of 20000 bytes, transfer 0.00 s, "
           "exit code -5: the transfer did not complete (stopped)";
    // Without transfer figures, "no transfer" replaces the image, time and rate. Exit code -6
    // reads as an unusable or declined package.
    QTest::newRow("no transfer")
        << Summary(std::nullopt, -6, "Run.exe does not exist !")
        << "COM7, /srv/rs_fw_9_77.zip (20301 bytes), no transfer, exit code -6: the package "
           "cannot be used, or the upload was declined (Run.exe does not exist !)";
    // A signal replaces "exit code" with "ended by" and its name. 4096 bytes in 1500 ms give 2730
    // B/s.
    QTest::newRow("ended by a signal")
        << Summary(Sent(4096, 1500), -5, "stopped by SIGTERM", "SIGTERM")
        << "COM7, /srv/rs_fw_9_77.zip (20301 bytes), run.exe 4096 of 20000 bytes, transfer "
           "1.50 s, 2730 B/s, ended by SIGTERM: the transfer did not complete (stopped by "
           "SIGTERM)";
    // Port 0 prints "no port", and a FileSize with no value prints "size unknown". Exit code -1
    // reads as a port that could not be opened.
    RunSummary unknown = Summary(std::nullopt, -1, "Specified device not found (COM7).");
    unknown.Port = 0;
    unknown.FileSize.reset();
    QTest::newRow("no port, size unknown")
        << unknown
        << "no port, /srv/rs_fw_9_77.zip (size unknown), no transfer, exit code -1: the serial "
           "port could not be opened (Specified device not found (COM7).)";
}

void TestRunSummary::composed() {
    QFETCH(RunSummary, summary);
    QFETCH(QString, line);
    QCOMPARE(QString::fromStdString(RunSummaryLine(summary)), line);
}

QTEST_GUILESS_MAIN(TestRunSummary)
#include "tst_run_summary.moc"
