#pragma once
// Start holds the GUI thread while it resets the instrument and switches the line; clicks and keys
// given meanwhile wait in the window system's queue and arrive afterwards, on a button that says
// Stop by then. Their time stamps tell them apart from a Stop given once Start had finished.

#include <cstdint>

class TQueuedInputRule {
public:
    // An input event on its way to the window, stamped by the window system in milliseconds
    // (0 when it gives none).
    void InputArrived(std::uint64_t timestamp);
    // Start begins, for the input that arrived last (the click or key that asks for it).
    void StartBegan();
    // Start has held the thread for elapsedMs since it began.
    void StartFinished(std::int64_t elapsedMs);
    // Whether the input that arrived last came after Start had finished and was given before.
    bool GivenWhileStartRan() const;

private:
    std::uint64_t FLastTimestamp = 0;
    std::uint64_t FArrivals = 0;
    std::uint64_t FStartTimestamp = 0;
    std::uint64_t FStartEnd = 0;
    std::uint64_t FArrivalsAtStartEnd = 0;
    bool FStartKnown = false;
};
