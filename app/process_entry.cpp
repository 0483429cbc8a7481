#include "app/process_entry.h"

#include "app/command_line.h"

#include <sched.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

bool EnvironmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

bool AsksForUnattendedRun(int argc, const char* const* argv) {
    // The window's own reading of the command line: "-fw" followed by a blank names no file.
    return !NamedFirmwarePath(ExaminedTokens(argc, argv)).empty();
}

bool NeedsOffscreenPlatform(int argc, const char* const* argv) {
    return !EnvironmentSet("QT_QPA_PLATFORM") && !EnvironmentSet("DISPLAY") &&
           !EnvironmentSet("WAYLAND_DISPLAY") && AsksForUnattendedRun(argc, argv);
}

bool IsHeadlessPlatform(std::string_view platformName) {
    return platformName == "offscreen" || platformName == "minimal";
}

void RestrictToLowestCpu() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t lowest;
        CPU_ZERO(&lowest);
        CPU_SET(cpu, &lowest);
        sched_setaffinity(0, sizeof(lowest), &lowest);
        return;
    }
}

std::string ProgramFileName(const char* argv0) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        return self.filename().string();
    return std::filesystem::path(argv0 ? argv0 : "").filename().string();
}

void PrintToConsole(const std::string& text) {
    // Help asked for by a process whose output is gone must still end with 0.
    std::signal(SIGPIPE, SIG_IGN);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
