#include "sim/line_pacer.h"

#include <thread>

void LinePacer::setBaud(int baud) {
    baud_ = baud > 0 ? baud : 0;
    using namespace std::chrono;
    byteTime_ = baud_ > 0 ? duration_cast<Clock::duration>(nanoseconds(10'000'000'000LL / baud_))
                          : Clock::duration::zero();
}

LinePacer::Clock::time_point LinePacer::book(std::size_t n, Clock::time_point now) {
    if (baud_ == 0)
        return now;
    const auto start = lineFree_ > now ? lineFree_ : now;
    // Whole line time in one product keeps the rounding error of long transfers below 1 ns.
    const auto lineTime =
        std::chrono::nanoseconds(static_cast<long long>(n) * 10'000'000'000LL / baud_);
    lineFree_ = start + std::chrono::duration_cast<Clock::duration>(lineTime);
    return lineFree_;
}

void LinePacer::pace(std::size_t n) {
    std::this_thread::sleep_until(book(n));
}
