#pragma once

#include "sim/line_pacer.h"

#include <deque>
#include <optional>
#include <string>

// Bytes in flight on one direction of the line: each byte becomes due when it has had its time
// on the line, so the receiving side sees them one after the other at the line's pace. Without
// pacing every byte is due at once (or at its own not-before time).
class PacedQueue {
public:
    using Clock = LinePacer::Clock;

    // Pacing follows the rate the line has when the bytes are handed over.
    void setPaced(bool paced) { paced_ = paced; }
    void push(std::string bytes, int baud, Clock::time_point handedOver);
    std::string takeDue(Clock::time_point now);
    std::optional<Clock::time_point> nextDue() const;
    bool empty() const { return chunks_.empty(); }
    void clear() { chunks_.clear(); }

private:
    struct Chunk {
        std::string bytes;
        std::size_t taken = 0;
        Clock::time_point firstDue;
        Clock::duration byteTime;
    };
    bool paced_ = false;
    LinePacer pacer_;
    std::deque<Chunk> chunks_;
};
