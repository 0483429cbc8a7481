// The short time slice asked for by a thread that answers replies: its priority and a scheduling
// policy chosen by someone else stay as they were.

#include "support/prompt_wakeup.h"

#include <QtTest>

#include <cstdint>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

class TestPromptWakeup : public QObject {
    Q_OBJECT

private slots:
    void keepsPriorityAndPolicy_data();
    void keepsPriorityAndPolicy();
};

void TestPromptWakeup::keepsPriorityAndPolicy_data() {
    QTest::addColumn<int>("policy");
    QTest::newRow("normal, niced") << SCHED_OTHER;
    QTest::newRow("idle") << SCHED_IDLE;
}

void TestPromptWakeup::keepsPriorityAndPolicy() {
    QFETCH(int, policy);
    SchedAttr before{};
    SchedAttr after{};
    // A thread of its own: the test's main thread keeps its settings.
    std::thread([&] {
        const sched_param param{};
        sched_setscheduler(0, policy, &param);
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
        before = ThreadSchedAttr().value_or(SchedAttr{});
        PreferPromptWakeups();
        after = ThreadSchedAttr().value_or(SchedAttr{});
    }).join();
    QCOMPARE(int(before.policy), policy);
    QCOMPARE(after.policy, before.policy);
    QCOMPARE(after.nice, 5);
    // A kernel with custom slices reads its slice back; an older one reads 0.
    if (policy == SCHED_OTHER && before.runtime != 0)
        QCOMPARE(after.runtime, std::uint64_t(100'000));
    else
        QCOMPARE(after.runtime, before.runtime);
}

QTEST_GUILESS_MAIN(TestPromptWakeup)
#include "test_prompt_wakeup.moc"
