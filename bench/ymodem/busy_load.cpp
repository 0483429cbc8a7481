/*
 * Keeps every CPU in this process's affinity mask busy by forking one endlessly counting child per
 * CPU. The children's pids are kept so that Stop can kill and reap them all; the destructor and a
 * failed fork both call Stop. Each child also asks the kernel to kill it when its parent dies.
 */
#include "bench/ymodem/busy_load.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void Spin(pid_t parent) {
    // Killed with the benchmark; a parent already gone before this took effect ends it here.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(0);
    // volatile keeps the compiler from removing the otherwise effect-free loop.
    volatile unsigned long n = 0;
    for (;;)
        n = n + 1;
}

} // namespace

BusyLoad::BusyLoad() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // When the mask cannot be read, one child is started.
    const int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    // Taken before fork so that the child can compare it with getppid.
    const pid_t self = getpid();
    for (int i = 0; i < count; ++i) {
        const pid_t child = fork();
        if (child == 0)
            Spin(self);
        if (child < 0) {
            const int err = errno;
            // A throwing constructor runs no destructor, so the children already started are
            // killed and reaped here.
            Stop();
            throw std::runtime_error(std::string("cannot start the load: ") + std::strerror(err));
        }
        FChildren.push_back(child);
    }
}

BusyLoad::~BusyLoad() {
    Stop();
}

void BusyLoad::Stop() {
    for (const pid_t child : FChildren)
        kill(child, SIGKILL);
    for (const pid_t child : FChildren)
        waitpid(child, nullptr, 0);
    FChildren.clear();
}
