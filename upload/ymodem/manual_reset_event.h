#pragma once
// A manual-reset event: once set it stays set until Reset, so a Set that comes
// between a waiter's test and its wait is never lost.

#include <condition_variable>
#include <mutex>

class TManualResetEvent {
public:
    void Set();
    void Reset();
    // True when the event is (or becomes) set within timeoutMs.
    bool WaitFor(int timeoutMs);

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FSet = false;
};
