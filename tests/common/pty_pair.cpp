/*
 * Opens a pseudo-terminal pair, puts both ends into raw mode and marks both close-on-exec. The
 * test writes and reads the master directly. The destructor closes the master, unless CloseMaster
 * already did, and then the slave.
 */
#include "tests/common/pty_pair.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {
void MakeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
}
} // namespace

PtyPair::PtyPair() {
    char name[256] = {};
    if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    MakeRaw(FSlave);
    MakeRaw(FMaster);
    // Peers started later get only the descriptors meant for them.
    fcntl(FMaster, F_SETFD, FD_CLOEXEC);
    fcntl(FSlave, F_SETFD, FD_CLOEXEC);
    FSlavePath = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair() {
    CloseMaster();
    ::close(FSlave);
}

void PtyPair::WriteMaster(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A short write advances done, and the loop writes the rest. EINTR and EAGAIN retry; any
        // other error stops and leaves the rest unwritten.
        const ssize_t n = ::write(FMaster, bytes.constData() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return;
        if (n > 0)
            done += n;
    }
}

QByteArray PtyPair::ReadMaster(int count, int idleMs) {
    QByteArray bytes;
    char buffer[8192];
    // The loop stops early when poll sees no data for idleMs or read reports end or error, so the
    // result may be shorter than count.
    while (bytes.size() < count) {
        pollfd fd{FMaster, POLLIN, 0};
        if (poll(&fd, 1, idleMs) <= 0)
            break;
        const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

void PtyPair::CloseMaster() {
    if (FMaster >= 0)
        ::close(FMaster);
    // Setting -1 lets the destructor's CloseMaster skip a master that is already closed.
    FMaster = -1;
}
