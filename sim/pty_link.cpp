/*
 * Creates the pseudo-terminal, puts its slave side into raw mode at the instrument's settings and
 * points the caller's path at it. hangUp tears all of this down, and the destructor calls it too.
 * Each failure in the constructor closes what was already opened before it throws, because no
 * destructor runs for a constructor that throws.
 */
#include "sim/pty_link.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::runtime_error systemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Replaces a stale link of an earlier run, but never a file or folder of someone else.
void placeLink(const std::string& linkPath, const std::string& target) {
    struct stat st {};
    if (lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            throw std::runtime_error(linkPath + " exists and is not a symbolic link");
        if (unlink(linkPath.c_str()) != 0)
            throw systemError("cannot replace " + linkPath);
    }
    if (symlink(target.c_str(), linkPath.c_str()) != 0)
        throw systemError("cannot create link " + linkPath);
}

} // namespace

PtyLink::PtyLink(const std::string& linkPath, LineSpeed initial) : linkPath_(linkPath) {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        throw systemError("cannot open a pseudo-terminal");
    slavePath_ = name;
    // The master is made non-blocking, so reads and writes on it return at once instead of
    // waiting.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // The line is set through the slave descriptor that this object keeps open.
    if (!setRawLine(slave_, initial)) {
        hangUp();
        throw systemError("cannot set the line of " + slavePath_);
    }
    try {
        placeLink(linkPath_, slavePath_);
    } catch (...) {
        linkPath_.clear(); // not ours: leave it in place
        hangUp();
        throw;
    }
}

PtyLink::~PtyLink() {
    hangUp();
}

void PtyLink::releaseExclusive() const {
    if (slave_ >= 0)
        ioctl(slave_, TIOCNXCL);
}

void PtyLink::hangUp() {
    if (slave_ >= 0)
        close(slave_);
    if (master_ >= 0)
        close(master_);
    // Setting both to -1 means a second hangUp, for example the destructor after an explicit one,
    // closes nothing twice. Clearing the path also keeps the link from being unlinked twice.
    slave_ = master_ = -1;
    if (!linkPath_.empty())
        unlink(linkPath_.c_str());
    linkPath_.clear();
}
