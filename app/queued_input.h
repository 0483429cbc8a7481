#pragma once
// Start and Stop hold the GUI thread while they reset the instrument, switch the line or send the
// cancel; clicks and keys given meanwhile wait in the window system's queue and arrive afterwards,
// on a button that means something else by then. An input given before the window's last change
// of state is no command for the state it finds: its time stamp tells it apart from one given
// afterwards.

#include <cstdint>

class TQueuedInputRule {
public:
    // An input event on its way to the window, stamped by the window system in milliseconds
    // (0 when it gives none).
    void InputArrived(std::uint64_t timestamp);
    // The window changed its state, sinceInputMs after the input that arrived last had arrived.
    void StateChanged(std::int64_t sinceInputMs);
    // Whether the input that arrived last arrived after the last change of state and was given
    // before it (at the same millisecond included).
    bool GivenBeforeLastChange() const;

private:
    std::uint64_t FLastTimestamp = 0;
    std::uint64_t FArrivals = 0;
    std::uint64_t FChange = 0;
    std::uint64_t FArrivalsAtChange = 0;
    bool FChangeKnown = false;
};
