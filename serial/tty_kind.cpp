#include "serial/tty_kind.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
        return type.rfind("pty", 0) == 0 ? TtyKind::PseudoTerminal : TtyKind::Terminal;
    }
    return TtyKind::NotTerminal;
}

TtyKind TtyKindOfPath(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return TtyKind::NotTerminal;
    return TtyKindOf(info.st_rdev);
}
