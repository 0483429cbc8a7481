/*
 * Reads the calling thread's scheduling attributes with the raw sched_getattr call and, for a
 * SCHED_OTHER thread only, writes them back with runtime set to a 100 µs slice, leaving policy and
 * nice as read.
 */
#include "support/prompt_wakeup.h"

#include <cstdint>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The shortest slice the kernel takes.
constexpr std::uint64_t kSliceNs = 100'000;

} // namespace

std::optional<SchedAttr> ThreadSchedAttr() {
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0)
        return std::nullopt;
    return attr;
}

void PreferPromptWakeups() {
    std::optional<SchedAttr> attr = ThreadSchedAttr();
    if (!attr || attr->policy != SCHED_OTHER)
        return; // not SCHED_OTHER: someone chose otherwise
    // sched_setattr reads size to know how much of the struct it is given, so it is set to this
    // struct's size before the call.
    attr->size = sizeof *attr;
    attr->runtime = kSliceNs;
    syscall(SYS_sched_setattr, 0, &*attr, 0);
}
