/*
 * Makes a pseudo-terminal pair for tests: the slave is set raw and a slave descriptor stays open
 * for the pair's lifetime, while the test writes and reads the far end on the master. If openpty
 * fails the constructor returns early and leaves the slave path empty.
 */
#include "pty_pair.h"

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair() {
    char name[256] = {};
    int slave = -1;
    if (openpty(&FMaster, &slave, name, nullptr, nullptr) < 0)
        return;
    // Raw on both ends so that bytes pass unchanged.
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    FSlaveKeep = slave;
    FSlavePath = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair() {
    CloseMaster();
    if (FSlaveKeep >= 0)
        ::close(FSlaveKeep);
}

void PtyPair::WriteMaster(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(FMaster, bytes.constData() + done, bytes.size() - done);
        // EINTR and EAGAIN are retried at once, with no wait between tries; any other error gives
        // up silently with part of the bytes unwritten.
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return;
        if (n > 0)
            done += n;
    }
}

QByteArray PtyPair::ReadMaster(int count, int idleMs) {
    QByteArray bytes;
    char buffer[8192];
    while (bytes.size() < count) {
        pollfd fd{FMaster, POLLIN, 0};
        if (poll(&fd, 1, idleMs) <= 0)
            break;
        // One read can take up to 8192 bytes, so the result may be longer than count when more was
        // already queued.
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
    // Set to -1 so that a second call, or the destructor after an explicit call, does nothing.
    FMaster = -1;
}
