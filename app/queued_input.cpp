#include "app/queued_input.h"

void TQueuedInputRule::InputArrived(std::uint64_t timestamp) {
    FLastTimestamp = timestamp;
    ++FArrivals;
}

void TQueuedInputRule::StartBegan() {
    FStartTimestamp = FLastTimestamp;
}

void TQueuedInputRule::StartFinished(std::int64_t elapsedMs) {
    FStartKnown = FStartTimestamp != 0;
    FStartEnd = FStartTimestamp + static_cast<std::uint64_t>(elapsedMs > 0 ? elapsedMs : 0);
    FArrivalsAtStartEnd = FArrivals;
}

bool TQueuedInputRule::GivenWhileStartRan() const {
    // A click made by the program itself brings no input of its own; an input without a time
    // stamp cannot be placed.
    if (!FStartKnown || FArrivals == FArrivalsAtStartEnd || FLastTimestamp == 0)
        return false;
    // The window system's clock is 32 bits of milliseconds on X11 and Wayland: compared modulo.
    const auto sinceEnd = static_cast<std::int32_t>(static_cast<std::uint32_t>(FLastTimestamp) -
                                                    static_cast<std::uint32_t>(FStartEnd));
    return sinceEnd <= 0;
}
