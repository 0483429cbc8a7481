#include "upload/unpack_folder_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

std::string LockFileProblem(const std::string& path, const char* what, int error) {
    return "cannot be locked: the lock file " + path + " " + what + " (" +
           std::generic_category().message(error) + ")";
}

} // namespace

TUnpackFolderLock::~TUnpackFolderLock() {
    Release();
}

std::optional<std::string> TUnpackFolderLock::Take(const std::string& folder) {
    if (FFd >= 0 && folder == FFolder)
        return std::nullopt;
    Release();
    // Beside the folder, not in it: emptying the folder must not take the lock file away. It is
    // never removed, or two runs could each lock a file of that name. Every user whom the umask
    // lets use the work folder can open it for the lock.
    const std::string path = folder + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // The work folder is missing: the reason is why it cannot be made (a read-only mount), not
    // that the lock file is missing.
    if (fd < 0 && errno == ENOENT) {
        const std::string work = std::filesystem::path(folder).parent_path().string();
        if (::mkdir(work.c_str(), 0777) != 0 && errno != EEXIST)
            return "cannot be locked: the work folder " + work + " cannot be made (" +
                   std::generic_category().message(errno) + ")";
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0)
        return LockFileProblem(path, "cannot be opened", errno);
    // A lock of the process, not of the descriptor: windows of one process (tests) share it.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &whole) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EAGAIN || error == EACCES)
            return "is in use by another run of Quorlink (its unpack folder " + folder +
                   " is locked)";
        return LockFileProblem(path, "cannot be locked", error);
    }
    FFd = fd;
    FFolder = folder;
    return std::nullopt;
}

void TUnpackFolderLock::Release() {
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    FFolder.clear();
}
