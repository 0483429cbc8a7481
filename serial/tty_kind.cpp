#include "serial/tty_kind.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// Unix98 pseudo-terminal slaves, used when the driver list cannot be read.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

bool InMinorRange(const std::string& range, unsigned minor) {
    const std::size_t dash = range.find('-');
    try {
        const unsigned long first = std::stoul(range.substr(0, dash));
        const unsigned long last =
            dash == std::string::npos ? first : std::stoul(range.substr(dash + 1));
        return minor >= first && minor <= last;
    } catch (const std::exception&) {
        return false;
    }
}

// The controlling terminal and the session of process `pid` from its stat line
// "pid (command) state ppid pgrp session tty_nr ..."; the command may hold blanks
// and parentheses, so the fields are counted from its last closing one.
bool ReadTerminalOfProcess(const char* pid, unsigned long& terminal, long& session) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false; // ended meanwhile
    char line[1024];
    const ssize_t n = ::read(fd, line, sizeof line - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    line[n] = '\0';
    const char* end = std::strrchr(line, ')');
    char state = 0;
    long parent = 0, group = 0;
    return end != nullptr && std::sscanf(end + 1, " %c %ld %ld %ld %lu", &state, &parent, &group,
                                         &session, &terminal) == 5;
}

pid_t ScanForSession(dev_t device) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr)
        return 0;
    pid_t session = 0;
    while (const dirent* entry = readdir(processes)) {
        unsigned long terminal = 0;
        long processSession = 0;
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9' ||
            !ReadTerminalOfProcess(entry->d_name, terminal, processSession) || terminal == 0)
            continue;
        // The kernel's encoding of a device number: minor bits 0-7 and 20-31, major 8-19.
        const unsigned terminalMajor = (terminal >> 8) & 0xfff;
        const unsigned terminalMinor = (terminal & 0xff) | ((terminal >> 12) & 0xfff00);
        if (terminalMajor == major(device) && terminalMinor == minor(device)) {
            session = static_cast<pid_t>(processSession);
            break;
        }
    }
    closedir(processes);
    return session;
}

} // namespace

TtyKind TtyKindOf(dev_t device) {
    const unsigned deviceMajor = major(device);
    const unsigned deviceMinor = minor(device);
    // Lines of "name /dev/node major minor[-minor] type"; the name may hold blanks, so the
    // fields are taken from the end.
    std::ifstream drivers("/proc/tty/drivers");
    if (!drivers) {
        const bool pty = deviceMajor >= kFirstPtySlaveMajor && deviceMajor <= kLastPtySlaveMajor;
        return pty ? TtyKind::PseudoTerminal : TtyKind::Terminal;
    }
    for (std::string line; std::getline(drivers, line);) {
        std::istringstream fields(line);
        std::vector<std::string> field;
        for (std::string word; fields >> word;)
            field.push_back(word);
        if (field.size() < 4)
            continue;
        const std::string& type = field[field.size() - 1];
        const std::string& minors = field[field.size() - 2];
        if (field[field.size() - 3] != std::to_string(deviceMajor) ||
            !InMinorRange(minors, deviceMinor))
            continue;
        if (type.rfind("pty", 0) == 0)
            return TtyKind::PseudoTerminal;
        return type.rfind("system", 0) == 0 ? TtyKind::System : TtyKind::Terminal;
    }
    return TtyKind::NotTerminal;
}

TtyKind TtyKindOfPath(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return TtyKind::NotTerminal;
    return TtyKindOf(info.st_rdev);
}

pid_t ControllingSession(const struct stat& terminal) {
    // Asked afresh at every open: a remembered "free" would let a shell that took the terminal
    // a moment ago lose it to raw mode.
    return ScanForSession(terminal.st_rdev);
}
