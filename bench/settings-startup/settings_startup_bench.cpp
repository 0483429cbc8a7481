// Start-up time and peak memory of the real program against the size of its settings file.
// Each run opens the window offscreen on a generated settings file; start-up counts until the
// main thread neither runs nor waits to run (its idle timers cost next to nothing), and then it
// is killed, so that it does not save the settings file. Processor time is shown
// beside the wall time, as it hardly depends on the load of the machine. The file holds a stored
// port after the filler, so every line has to be read.
//
// Target: the cost is linear in the file's size and the memory near it. Over the start-up on an
// empty file, each MiB of settings file may add at most kCpuSecondsPerMiB of processor time and
// kPeakMiBPerMiB of peak memory. Exits non-zero when a row misses it or the program did not start.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Filler {
    const char* name;
    std::string line;
};

void writeSettings(const std::string& path, const Filler& filler, long long megabytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "[PORT]\nBaudRate=9600\n[Notes]\n";
    const long long lines = megabytes * 1024 * 1024 / static_cast<long long>(filler.line.size());
    for (long long i = 0; i < lines; ++i)
        out << filler.line;
    out << "[COM]\nDevice5=1\nBaudRate5=19200\n";
}

// A start-up that takes longer is cut off and shown as this long.
constexpr auto kGiveUp = std::chrono::minutes(5);

constexpr double kCpuSecondsPerMiB = 0.25;
constexpr double kPeakMiBPerMiB = 2.0;

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKiB = 0;
    bool ended = false; // the program ended by itself: it did not start
};

// Processor time used so far, in clock ticks; -1 once the process is gone.
long long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return -1;
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        if (i == 15)
            stime = std::stoll(field);
    }
    return utime + stime;
}

// Time the main thread has run and has waited to run, in nanoseconds; empty once it is gone.
std::string schedulerTimes(pid_t pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    std::string run, wait;
    schedstat >> run >> wait;
    return schedstat ? run + " " + wait : std::string();
}

long peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

Run runProgram(const std::string& exe, const std::string& settings) {
    using Clock = std::chrono::steady_clock;
    const std::string ini = "QUORLINK_INI=" + settings;
    std::vector<std::string> env{ini, "QT_QPA_PLATFORM=offscreen"};
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("QUORLINK_INI=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const char* argv[] = {exe.c_str(), "-max0", nullptr};

    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, const_cast<char**>(argv), envp.data()) !=
        0) {
        std::perror(exe.c_str());
        std::exit(1);
    }
    Run run;
    std::string lastTimes;
    long long ticks = 0;
    auto lastBusy = start;
    for (;;) {
        usleep(20000);
        const std::string times = schedulerTimes(pid);
        if (times.empty() || waitpid(pid, nullptr, WNOHANG) == pid) {
            run.ended = true;
            break;
        }
        if (times != lastTimes) {
            lastTimes = times;
            lastBusy = Clock::now();
            ticks = cpuTicks(pid);
            run.peakKiB = peakResidentKiB(pid);
        } else if (Clock::now() - lastBusy > std::chrono::milliseconds(500)) {
            break;
        }
        if (Clock::now() - start > kGiveUp) {
            lastBusy = Clock::now();
            break;
        }
    }
    run.seconds = std::chrono::duration<double>(lastBusy - start).count();
    run.cpuSeconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    if (!run.ended) {
        run.peakKiB = peakResidentKiB(pid);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return run;
}

bool onTarget(const Run& run, const Run& empty, long long megabytes) {
    const auto mib = static_cast<double>(megabytes);
    return !run.ended && run.cpuSeconds - empty.cpuSeconds <= kCpuSecondsPerMiB * mib &&
           static_cast<double>(run.peakKiB - empty.peakKiB) / 1024.0 <= kPeakMiBPerMiB * mib;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <quorlink> [megabytes...]\n", argv[0]);
        return 2;
    }
    const std::string exe = argv[1];
    // The empty file comes first: the other rows are measured against it.
    std::vector<long long> sizes{0};
    for (int i = 2; i < argc; ++i)
        if (std::atoll(argv[i]) > 0)
            sizes.push_back(std::atoll(argv[i]));
    if (sizes.size() == 1)
        sizes = {0, 1, 4, 8, 16, 32};

    char folder[] = "/tmp/settings-startup-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string path = std::string(folder) + "/Quorlink.ini";
    const Filler fillers[] = {{"blank lines", "\n"},
                              {"80-character lines", std::string(79, 'x') + "\n"}};

    std::printf("target: over the empty file, at most %.2f CPU seconds and %.1f MiB of peak memory "
                "per MiB of settings file\n",
                kCpuSecondsPerMiB, kPeakMiBPerMiB);
    std::printf("%-20s %6s %10s %12s %14s\n", "filler", "MiB", "seconds", "CPU seconds",
                "peak RSS MiB");
    bool met = true;
    for (const Filler& filler : fillers) {
        Run empty;
        for (long long megabytes : sizes) {
            writeSettings(path, filler, megabytes);
            const Run run = runProgram(exe, path);
            if (megabytes == 0)
                empty = run;
            const bool rowMet = onTarget(run, empty, megabytes);
            met = met && rowMet;
            std::printf("%-20s %6lld %10.2f %12.2f %14.1f  %s%s\n", filler.name, megabytes,
                        run.seconds, run.cpuSeconds, run.peakKiB / 1024.0,
                        rowMet ? "met" : "missed", run.ended ? " (ended by itself)" : "");
            std::fflush(stdout);
        }
    }
    unlink(path.c_str());
    rmdir(folder);
    return met ? 0 : 1;
}
