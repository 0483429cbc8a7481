#include "app/process_entry.h"

#include "app/command_line.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

void HoldStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number: this one, since those below it are held.
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

void KeepStandardErrorFromBlocking() {
    std::signal(SIGPIPE, SIG_IGN);
    struct stat info {};
    if (::fstat(STDERR_FILENO, &info) != 0 || (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)))
        return;
    // Opening the descriptor's /proc entry makes a new description of the same pipe or terminal;
    // setting O_NONBLOCK on the inherited one would change it for the caller too. A file never
    // blocks; a socket cannot be opened this way and stays as it is.
    const int own = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0)
        return;
    ::dup2(own, STDERR_FILENO);
    ::close(own);
}

bool AsksForUnattendedRun(int argc, const char* const* argv) {
    // The window's own reading of the command line: "-fw" followed by a blank names no file.
    return !NamedFirmwarePath(ExaminedTokens(argc, argv)).empty();
}

std::string UnattendedPlatformList(std::string_view chosen, bool x11Display) {
    // Each entry is a plugin's name, with its arguments after a colon. Qt's wayland platforms end
    // the process without running its exit handlers when the compositor goes away: a run under
    // way could neither cancel its transfer nor tell its outcome. XWayland serves xcb instead.
    std::string list;
    bool headless = false;
    std::size_t start = 0;
    while (start <= chosen.size()) {
        const std::size_t end = std::min(chosen.find(';', start), chosen.size());
        const std::string_view entry = chosen.substr(start, end - start);
        const std::string_view plugin = entry.substr(0, entry.find(':'));
        start = end + 1;
        if (entry.empty() || plugin.starts_with("wayland"))
            continue;
        headless = headless || IsHeadlessPlatform(plugin);
        list += std::string(entry) + ';';
    }
    if (list.empty() && x11Display)
        list = "xcb;";
    if (headless)
        list.pop_back();
    else
        list += "offscreen";
    return list;
}

void UseOffscreenPlatformAsLastResort() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const std::string list =
        UnattendedPlatformList(chosen ? chosen : "", EnvironmentSet("DISPLAY"));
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
