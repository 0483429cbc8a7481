#pragma once

#include <cstdint>
#include <optional>

// For a thread that sleeps until a few bytes arrive and must answer them at
// once (a serial line's reader, a transfer's worker): asks the scheduler for
// a short time slice. Linux's fair scheduler (EEVDF, custom slices from 6.12)
// then lets it preempt a busy thread when it wakes instead of waiting behind
// it; the thread's work per wake-up is small, so it gives up little. Needs no
// privilege and keeps the thread's priority; an older kernel ignores it.
void PreferPromptWakeups();

// The kernel's scheduling attributes of a thread (its struct sched_attr, which not every C
// library declares).
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
    std::uint32_t utilMin;
    std::uint32_t utilMax;
};

// The calling thread's; nothing when the kernel does not tell.
std::optional<SchedAttr> ThreadSchedAttr();
