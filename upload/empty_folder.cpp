#include "upload/empty_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

std::vector<std::string> EntryNames(int folderFd) {
    std::vector<std::string> names;
    // The listing takes a descriptor of its own and closes it.
    const int listFd = ::dup(folderFd);
    DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (listing == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    // The copy shares the folder's read position, which an earlier listing left at the end.
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    return names;
}

// The first thing that could not be removed, with why.
struct Leftover {
    std::string Path;
    int Error = 0;
};

// Relative to the open folder, so that nothing swapped for a link meanwhile is followed.
void EmptyFolderAt(int folderFd, const std::string& shownAs, std::optional<Leftover>& left) {
    const auto keep = [&left, &shownAs](const std::string& name, int error) {
        if (!left)
            left = Leftover{shownAs + '/' + name, error};
    };
    for (const std::string& name : EntryNames(folderFd)) {
        // Files and links go as they are; only a real folder is entered.
        if (::unlinkat(folderFd, name.c_str(), 0) == 0)
            continue;
        if (errno != EISDIR) {
            keep(name, errno);
            continue;
        }
        const int sub =
            ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            EmptyFolderAt(sub, shownAs + '/' + name, left);
            ::close(sub);
        }
        if (::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) != 0)
            keep(name, errno);
    }
}

std::string LeftoverText(const std::string& folder, const Leftover& left) {
    return "the unpack folder " + folder + " cannot be emptied: " + left.Path +
           " cannot be removed (" + std::generic_category().message(left.Error) + ")";
}

} // namespace

std::optional<std::string> EmptyUnpackFolder(const std::string& folder) {
    std::optional<Leftover> left;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        EmptyFolderAt(fd, folder, left);
    } else {
        if ((errno == ELOOP || errno == ENOTDIR) && ::unlink(folder.c_str()) != 0)
            return LeftoverText(folder, Leftover{folder, errno});
        if (::mkdir(folder.c_str(), 0777) != 0)
            return "the unpack folder " + folder + " cannot be made (" +
                   std::generic_category().message(errno) + ")";
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    const int openError = fd < 0 ? errno : 0;
    // Whatever the reason, only a folder found empty is unpacked into.
    const bool empty = fd >= 0 && EntryNames(fd).empty();
    if (fd >= 0)
        ::close(fd);
    if (empty)
        return std::nullopt;
    if (!left)
        left = Leftover{folder, fd >= 0 ? ENOTEMPTY : openError};
    return LeftoverText(folder, *left);
}
