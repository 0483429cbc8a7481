// Clicks and keys that waited in the queue while Start ran, told apart by their time stamps.

#include "app/queued_input.h"

#include <QtTest>

class TestQueuedInput : public QObject {
    Q_OBJECT

private slots:
    void inputAfterStart_data();
    void inputAfterStart();
};

void TestQueuedInput::inputAfterStart_data() {
    QTest::addColumn<quint64>("startInput");
    QTest::addColumn<bool>("nextArrives");
    QTest::addColumn<quint64>("next");
    QTest::addColumn<bool>("givenWhileStartRan");

    // Start takes 600 ms from the click at its time stamp.
    QTest::newRow("second click of a double-click")
        << quint64(1000) << true << quint64(1200) << true;
    QTest::newRow("click once Start had finished")
        << quint64(1000) << true << quint64(1700) << false;
    QTest::newRow("Stop clicked by the program") << quint64(1000) << false << quint64(0) << false;
    QTest::newRow("input without a time stamp") << quint64(1000) << true << quint64(0) << false;
    QTest::newRow("Start given without a time stamp")
        << quint64(0) << true << quint64(200) << false;
    QTest::newRow("window system clock wrapped during Start")
        << quint64(0xFFFFFF00) << true << quint64(0x100) << true;
}

void TestQueuedInput::inputAfterStart() {
    QFETCH(quint64, startInput);
    QFETCH(bool, nextArrives);
    QFETCH(quint64, next);
    QFETCH(bool, givenWhileStartRan);

    TQueuedInputRule rule;
    rule.InputArrived(startInput);
    rule.StartBegan();
    rule.StartFinished(600);
    if (nextArrives)
        rule.InputArrived(next);
    QCOMPARE(rule.GivenWhileStartRan(), givenWhileStartRan);
}

QTEST_APPLESS_MAIN(TestQueuedInput)
#include "tst_queued_input.moc"
