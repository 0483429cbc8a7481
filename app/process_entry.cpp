#include "app/process_entry.h"

#include "app/command_line.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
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

std::string UnattendedPlatformList(std::string_view chosen, bool x11Display, bool waylandDisplay) {
    if (chosen.empty()) {
        std::string list;
        if (waylandDisplay)
            list += "wayland;";
        if (x11Display)
            list += "xcb;";
        return list + "offscreen";
    }
    // Each entry is a plugin's name, with its arguments after a colon.
    std::size_t start = 0;
    while (start <= chosen.size()) {
        const std::size_t end = std::min(chosen.find(';', start), chosen.size());
        const std::string_view entry = chosen.substr(start, end - start);
        if (IsHeadlessPlatform(entry.substr(0, entry.find(':'))))
            return std::string(chosen);
        start = end + 1;
    }
    return std::string(chosen) + ";offscreen";
}

void UseOffscreenPlatformAsLastResort() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const std::string list = UnattendedPlatformList(chosen ? chosen : "", EnvironmentSet("DISPLAY"),
                                                    EnvironmentSet("WAYLAND_DISPLAY"));
    setenv("QT_QPA_PLATFORM", list.c_str(), 1);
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
