#include "support/prompt_wakeup.h"

#include <cstdint>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The kernel's struct sched_attr (not in every C library's headers).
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

// The shortest slice the kernel takes.
constexpr std::uint64_t kSliceNs = 100'000;

} // namespace

void PreferPromptWakeups() {
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.policy != SCHED_OTHER)
        return; // not SCHED_OTHER: someone chose otherwise
    attr.size = sizeof attr;
    attr.runtime = kSliceNs;
    syscall(SYS_sched_setattr, 0, &attr, 0);
}
