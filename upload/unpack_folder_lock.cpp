#include "upload/unpack_folder_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

TUnpackFolderLock::~TUnpackFolderLock() {
    Release();
}

bool TUnpackFolderLock::Take(const std::string& folder) {
    if (FFd >= 0 && folder == FFolder)
        return true;
    Release();
    // Beside the folder, not in it: emptying the folder must not take the lock file away. It is
    // never removed, or two runs could each lock a file of that name.
    const int fd = ::open((folder + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return true;
    // A lock of the process, not of the descriptor: windows of one process (tests) share it.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &whole) != 0) {
        const bool held = errno == EAGAIN || errno == EACCES;
        ::close(fd);
        return !held;
    }
    FFd = fd;
    FFolder = folder;
    return true;
}

void TUnpackFolderLock::Release() {
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
    FFolder.clear();
}
