#include "sim/line_pacer.h"

#include <QTest>

#include <vector>

// The pacing schedule: bytes handed over while the line is busy queue behind the ones before
// them, so a sender that is late catches up and a long transfer keeps the exact rate.
class TestLinePacer : public QObject {
    Q_OBJECT

private slots:
    void schedule_data();
    void schedule();
};

using Bookings = std::vector<std::pair<int, long long>>; // bytes, hand-over in µs after start

void TestLinePacer::schedule_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<Bookings>("bookings");
    QTest::addColumn<std::vector<long long>>("arrivals"); // µs after start

    // 960 bytes per second: 1041.667 µs a byte.
    QTest::newRow("idle line") << 9600 << Bookings{{96, 0}} << std::vector<long long>{100000};
    QTest::newRow("busy line queues")
        << 9600 << Bookings{{96, 0}, {96, 50000}} << std::vector<long long>{100000, 200000};
    QTest::newRow("idle again starts at hand-over")
        << 9600 << Bookings{{96, 0}, {1, 500000}} << std::vector<long long>{100000, 501041};
    // 300000 bytes one by one at 57600 baud take 300000 / 5760 s, without drift.
    QTest::newRow("long transfer")
        << 57600 << Bookings(300000, {1, 0}) << std::vector<long long>(1, 52083333);
    QTest::newRow("unpaced") << 0 << Bookings{{1000, 7}} << std::vector<long long>{7};
}

void TestLinePacer::schedule() {
    QFETCH(int, baud);
    QFETCH(Bookings, bookings);
    QFETCH(std::vector<long long>, arrivals);
    LinePacer pacer(baud);
    const auto start = LinePacer::Clock::time_point{} + std::chrono::hours(1);
    std::vector<long long> got;
    for (const auto& [bytes, handOver] : bookings) {
        const auto at = pacer.book(static_cast<std::size_t>(bytes),
                                   start + std::chrono::microseconds(handOver));
        got.push_back(std::chrono::duration_cast<std::chrono::microseconds>(at - start).count());
    }
    if (arrivals.size() == 1)
        got = {got.back()}; // only the end of a long run matters
    QCOMPARE(got, arrivals);
}

QTEST_GUILESS_MAIN(TestLinePacer)
#include "tst_line_pacer.moc"
