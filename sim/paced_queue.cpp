/*
 * Releases queued output byte by byte as the line pacer says each byte has arrived. push books a
 * chunk and records when its first byte lands. takeDue cuts off what has arrived by a given time.
 * nextDue tells the caller when to look again.
 */
#include "sim/paced_queue.h"

void PacedQueue::push(std::string bytes, LineSpeed line, Clock::time_point handedOver) {
    if (bytes.empty())
        return;
    // Without pacing the baud is 0, so book returns handedOver and byteTime is zero. All bytes are
    // then due at once.
    pacer_.setBaud(paced_ ? line.baud : 0);
    const auto last = pacer_.book(bytes.size(), handedOver);
    const auto byteTime = pacer_.byteTime();
    // For example, 3 bytes at 1 ms each that end at t=10 ms give a first byte due at 8 ms.
    const auto firstDue = last - byteTime * static_cast<long long>(bytes.size() - 1);
    chunks_.push_back({std::move(bytes), line, 0, firstDue, byteTime});
}

std::vector<PacedQueue::Bytes> PacedQueue::takeDue(Clock::time_point now) {
    std::vector<Bytes> due;
    while (!chunks_.empty()) {
        Chunk& c = chunks_.front();
        if (now < c.firstDue)
            break;
        std::size_t arrived = c.bytes.size();
        if (c.byteTime > Clock::duration::zero())
            arrived =
                std::min(arrived, static_cast<std::size_t>((now - c.firstDue) / c.byteTime) + 1);
        due.push_back({c.bytes.substr(c.taken, arrived - c.taken), c.line});
        c.taken = arrived;
        // A partly delivered chunk stops the loop, so later chunks never overtake it.
        if (c.taken < c.bytes.size())
            break;
        chunks_.pop_front();
    }
    return due;
}

std::optional<PacedQueue::Clock::time_point> PacedQueue::nextDue() const {
    if (chunks_.empty())
        return std::nullopt;
    const Chunk& c = chunks_.front();
    return c.firstDue + c.byteTime * static_cast<long long>(c.taken);
}
