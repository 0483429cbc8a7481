#include "upload/empty_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    return names;
}

// Relative to the open folder, so that nothing swapped for a link meanwhile is followed.
void EmptyFolderAt(int folderFd) {
    for (const std::string& name : EntryNames(folderFd)) {
        // Files and links go as they are; only a real folder is entered.
        if (::unlinkat(folderFd, name.c_str(), 0) == 0 || errno != EISDIR)
            continue;
        const int sub =
            ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            EmptyFolderAt(sub);
            ::close(sub);
        }
        ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR);
    }
}

} // namespace

void EmptyUnpackFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        EmptyFolderAt(fd);
        ::close(fd);
        return;
    }
    if (errno == ELOOP || errno == ENOTDIR)
        ::unlink(folder.c_str());
    ::mkdir(folder.c_str(), 0777);
}
