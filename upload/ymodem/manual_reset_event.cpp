/*
 * Set stores the flag under the lock before waking every waiter; WaitFor checks it under that same
 * lock and returns the flag's state at the time-out.
 */
#include "upload/ymodem/manual_reset_event.h"

#include <chrono>

void TManualResetEvent::Set() {
    {
        std::lock_guard lock(FLock);
        FSet = true;
    }
    FChanged.notify_all();
}

void TManualResetEvent::Reset() {
    std::lock_guard lock(FLock);
    FSet = false;
}

bool TManualResetEvent::WaitFor(int timeoutMs) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FSet; });
}
