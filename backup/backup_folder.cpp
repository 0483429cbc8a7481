/*
 * Tests whether a folder takes a file by creating a uniquely named file there with mkostemp and
 * removing it again; the vector gives mkostemp the writable, NUL-terminated template it fills in.
 */
#include "backup/backup_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

std::string FolderWriteError(const std::string& folder) {
    const std::string pattern = folder + "/.quorlink-write-test-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    ::unlink(path.data());
    return {};
}
