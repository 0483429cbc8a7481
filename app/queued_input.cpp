#include "app/queued_input.h"

void TQueuedInputRule::InputArrived(std::uint64_t timestamp) {
    FLastTimestamp = timestamp;
    ++FArrivals;
}

void TQueuedInputRule::StateChanged(std::int64_t sinceInputMs) {
    // Placed on the window system's clock from the last input that came with a time stamp.
    FChangeKnown = FLastTimestamp != 0;
    FChange = FLastTimestamp + static_cast<std::uint64_t>(sinceInputMs > 0 ? sinceInputMs : 0);
    FArrivalsAtChange = FArrivals;
}

bool TQueuedInputRule::GivenBeforeLastChange() const {
    // A click made by the program itself brings no input of its own; an input without a time
    // stamp cannot be placed.
    if (!FChangeKnown || FArrivals == FArrivalsAtChange || FLastTimestamp == 0)
        return false;
    // The window system's clock is 32 bits of milliseconds on X11 and Wayland: compared modulo.
    const auto sinceChange = static_cast<std::int32_t>(static_cast<std::uint32_t>(FLastTimestamp) -
                                                       static_cast<std::uint32_t>(FChange));
    return sinceChange <= 0;
}
