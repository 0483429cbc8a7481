#include "sim/line_pacer.h"

void LinePacer::setBaud(int baud) {
    baud = baud > 0 ? baud : 0;
    if (baud == baud_)
        return;
    // The bytes already on the line keep their times; a new stretch starts where they end.
    runStart_ += lineTime(runBytes_);
    runBytes_ = 0;
    baud_ = baud;
    byteTime_ = lineTime(1);
}

LinePacer::Clock::duration LinePacer::lineTime(long long bytes) const {
    if (baud_ == 0)
        return Clock::duration::zero();
    const long long bits = bytes * 10;
    const long long ns = bits / baud_ * 1'000'000'000LL + bits % baud_ * 1'000'000'000LL / baud_;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns));
}

LinePacer::Clock::time_point LinePacer::book(std::size_t n, Clock::time_point now) {
    if (baud_ == 0)
        return now;
    if (runStart_ + lineTime(runBytes_) <= now) { // idle: a new stretch starts now
        runStart_ = now;
        runBytes_ = 0;
    }
    runBytes_ += static_cast<long long>(n);
    return runStart_ + lineTime(runBytes_);
}
