#pragma once

#include "sim/line_pacer.h"
#include "sim/line_speed.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

// Bytes in flight on one direction of the line: each byte becomes due when it has had its time
// on the line, so the receiving side sees them one after the other at the line's pace. Without
// pacing every byte is due at once (or at its own not-before time). Bytes keep the line settings
// they were sent with, even when the settings change while they are under way.
class PacedQueue {
public:
    using Clock = LinePacer::Clock;

    struct Bytes {
        std::string bytes;
        LineSpeed line;
    };

    void setPaced(bool paced) { paced_ = paced; }
    void push(std::string bytes, LineSpeed line, Clock::time_point handedOver);
    std::vector<Bytes> takeDue(Clock::time_point now);
    std::optional<Clock::time_point> nextDue() const;
    bool empty() const { return chunks_.empty(); }
    void clear() { chunks_.clear(); }

private:
    struct Chunk {
        std::string bytes;
        LineSpeed line;
        std::size_t taken = 0;
        Clock::time_point firstDue;
        Clock::duration byteTime;
    };
    bool paced_ = false;
    LinePacer pacer_;
    std::deque<Chunk> chunks_;
};
