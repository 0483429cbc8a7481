// Clicks and keys that waited in the queue while the window changed its state, told apart by their
// time stamps.

#include "app/queued_input.h"

#include <QtTest>

// Each row feeds the rule one input at startInput, then a state change 600 ms later, then one more
// input at next when nextArrives, and checks whether the last input counts as given before that
// change.
class TestQueuedInput : public QObject {
    Q_OBJECT

private slots:
    void inputAfterChange_data();
    void inputAfterChange();
};

void TestQueuedInput::inputAfterChange_data() {
    QTest::addColumn<quint64>("startInput");
    QTest::addColumn<bool>("nextArrives");
    QTest::addColumn<quint64>("next");
    QTest::addColumn<bool>("givenBeforeChange");

    // The state changes 600 ms after the input at its time stamp (Start had held the thread).
    QTest::newRow("second click of a double-click")
        << quint64(1000) << true << quint64(1200) << true;
    QTest::newRow("click once the state had changed")
        << quint64(1000) << true << quint64(1700) << false;
    // With the input at 1000 the change falls at 1600: a click stamped 1600 still counts as before
    // it, but one stamped 1601 does not.
    QTest::newRow("click at the very millisecond of the change")
        << quint64(1000) << true << quint64(1600) << true;
    QTest::newRow("click a millisecond after the change")
        << quint64(1000) << true << quint64(1601) << false;
    QTest::newRow("click a millisecond before the change")
        << quint64(1000) << true << quint64(1599) << true;
    QTest::newRow("Stop clicked by the program") << quint64(1000) << false << quint64(0) << false;
    // A zero stamp never counts as before the change, whether it is on the later input or on
    // Start's.
    QTest::newRow("input without a time stamp") << quint64(1000) << true << quint64(0) << false;
    QTest::newRow("Start given without a time stamp")
        << quint64(0) << true << quint64(200) << false;
    // Here the change falls 600 past 0xFFFFFF00, which wraps past 2^32 to 0x158 (344), so 0x100
    // lies before it and 0x159 lies one millisecond after it.
    QTest::newRow("window system clock wrapped during Start")
        << quint64(0xFFFFFF00) << true << quint64(0x100) << true;
    QTest::newRow("wrapped, the click just after the change")
        << quint64(0xFFFFFF00) << true << quint64(0x159) << false;
}

void TestQueuedInput::inputAfterChange() {
    QFETCH(quint64, startInput);
    QFETCH(bool, nextArrives);
    QFETCH(quint64, next);
    QFETCH(bool, givenBeforeChange);

    TQueuedInputRule rule;
    rule.InputArrived(startInput);
    rule.StateChanged(600);
    if (nextArrives)
        rule.InputArrived(next);
    QCOMPARE(rule.GivenBeforeLastChange(), givenBeforeChange);
}

QTEST_APPLESS_MAIN(TestQueuedInput)
#include "tst_queued_input.moc"
