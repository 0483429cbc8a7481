// An unattended run's outcome: a failure until the image is proven to have arrived, the first
// failure told giving the code and its cause.

#include "upload/run_outcome.h"

#include <QtTest>

class TestRunOutcome : public QObject {
    Q_OBJECT

private slots:
    void settlesOnce_data();
    void settlesOnce();
};

void TestRunOutcome::settlesOnce_data() {
    // In order: "arrived" (the receiver acknowledged the closing block), "code:cause", or
    // "line:code:cause" (the line lost, which that acknowledgement, read afterwards, overrides).
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("cause");
    QTest::newRow("nothing told") << QStringList{} << -5
                                  << "the run ended before the image had arrived";
    QTest::newRow("image arrived") << QStringList{"arrived"} << 0 << "";
    QTest::newRow("first failure stays")
        << QStringList{"-1:port gone", "-5:transfer cancelled"} << -1 << "port gone";
    QTest::newRow("a failure, then the batch end")
        << QStringList{"-5:the window was closed", "arrived"} << -5 << "the window was closed";
    QTest::newRow("the batch end, then a failure")
        << QStringList{"arrived", "-5:the window was closed"} << 0 << "";
    // The loader's last ACK came just before the line hung up.
    QTest::newRow("line lost, then the batch end")
        << QStringList{"line:-5:COM9 went away", "arrived"} << 0 << "";
    QTest::newRow("line lost, then the transfer's failure")
        << QStringList{"line:-5:COM9 went away", "-5:not completed"} << -5 << "COM9 went away";
    QTest::newRow("a failure, then the line lost, then the batch end")
        << QStringList{"-5:stopped by SIGTERM", "line:-5:COM9 went away", "arrived"} << -5
        << "stopped by SIGTERM";
}

void TestRunOutcome::settlesOnce() {
    QFETCH(QStringList, told);
    QFETCH(int, exitCode);
    QFETCH(QString, cause);
    RunOutcome outcome;
    for (const QString& step : told) {
        if (step == "arrived")
            outcome.ImageArrived();
        else if (step.startsWith("line:"))
            outcome.FailUnlessImageArrives(step.section(':', 1, 1).toInt(),
                                           step.section(':', 2).toStdString());
        else
            outcome.Fail(step.section(':', 0, 0).toInt(), step.section(':', 1).toStdString());
    }
    QCOMPARE(outcome.ExitCode(), exitCode);
    QCOMPARE(QString::fromStdString(outcome.Cause()), cause);
}

QTEST_GUILESS_MAIN(TestRunOutcome)
#include "tst_run_outcome.moc"
