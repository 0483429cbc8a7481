#pragma once

#include <chrono>
#include <cstddef>

// Time a serial line needs for its bytes: each byte takes 10 bit times (start bit, 8 data bits,
// stop bit) at the baud rate. The schedule is absolute, so a caller that wakes up late catches up
// on the following bytes and a long transfer keeps the exact rate on average.
class LinePacer {
public:
    using Clock = std::chrono::steady_clock;

    // A baud rate of 0 means an unpaced line: bytes take no time.
    explicit LinePacer(int baud = 0) { setBaud(baud); }

    void setBaud(int baud);
    int baud() const { return baud_; }
    Clock::duration byteTime() const { return byteTime_; }

    // Puts n bytes on the line, handed over at `now` (or when the line is free again, if later);
    // returns the moment the last of them has arrived at the other end.
    Clock::time_point book(std::size_t n, Clock::time_point now = Clock::now());

private:
    Clock::duration lineTime(long long bytes) const;

    int baud_ = 0;
    Clock::duration byteTime_{};
    // The current busy stretch of the line: its start and the bytes booked since. The end is
    // computed from these in one go, so rounding never adds up over many small bookings.
    Clock::time_point runStart_{};
    long long runBytes_ = 0;
};
