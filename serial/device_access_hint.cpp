/*
 * Builds the sentence that follows a denied open of a serial device. stat gives the device's group
 * and mode, and the process's effective and supplementary groups are checked against that group.
 * The group and the effective user are then named, each by its number when the account databases
 * have no name for it.
 */
#include "serial/device_access_hint.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool ProcessInGroup(gid_t group) {
    if (getegid() == group)
        return true;
    // A count of 0 asks only for the number of supplementary groups; -1, or a different count on
    // the second call, ends in false.
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? count : 0);
    if (count > 0 && getgroups(count, groups.data()) == count) {
        for (const gid_t member : groups)
            if (member == group)
                return true;
    }
    return false;
}

std::string GroupName(gid_t group) {
    const struct group* entry = getgrgid(group);
    return entry != nullptr ? entry->gr_name : std::to_string(group);
}

std::string UserName() {
    const struct passwd* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : std::to_string(geteuid());
}

} // namespace

std::string DeviceAccessHint(int openError, const std::string& devicePath) {
    struct stat device {};
    if (openError != EACCES || stat(devicePath.c_str(), &device) != 0)
        return {};
    // Joining the group helps only when the group may read and write, and no one is told
    // to join root's group.
    if (device.st_gid == 0 || (device.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) ||
        ProcessInGroup(device.st_gid))
        return {};
    const std::string group = GroupName(device.st_gid);
    const std::string user = UserName();
    return ". The device belongs to the group " + group + ", and the user " + user +
           " must be a member of it: sudo adduser " + user + " " + group + ", then log in again.";
}
