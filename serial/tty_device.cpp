#include "serial/tty_device.h"

#include "serial/line_termios.h"
#include "serial/tty_custom_baud.h"
#include "serial/tty_kind.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int ElapsedMs(Clock::time_point since) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// How long the device may accept nothing before a write gives up: time for a
// good part of a kernel buffer to leave at the line rate, plus slack for a
// loaded machine.
int StallLimitMs(int baudRate) {
    constexpr int slackMs = 2000;
    constexpr int bufferBits = 1024 * 10;
    return slackMs + static_cast<int>(2LL * bufferBits * 1000 / (baudRate > 0 ? baudRate : 300));
}

// Sleeps up to `ms`; false when `cancelFd` became readable.
bool WaitUnlessCancelled(int cancelFd, int ms) {
    pollfd cancel{cancelFd, POLLIN, 0};
    return poll(&cancel, 1, ms) <= 0;
}

} // namespace

TtyDevice::~TtyDevice() {
    Close();
}

int TtyDevice::Open(const std::string& path) {
    Close();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // TIOCEXCL keeps other users out, but not root; the lock also covers a
    // second open from this program, whatever its privileges.
    if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
        const int err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return err;
    }
    termios tio{};
    struct stat info {};
    if (tcgetattr(fd, &tio) < 0 || ioctl(fd, TIOCEXCL) < 0 || fstat(fd, &info) < 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    FFd = fd;
    FPseudoTerminal = TtyKindOf(info.st_rdev) == TtyKind::PseudoTerminal;
    return 0;
}

void TtyDevice::Close() {
    if (FFd < 0)
        return;
    ioctl(FFd, TIOCNXCL);
    ::close(FFd);
    FFd = -1;
}

int TtyDevice::Apply(const LineSettings& settings, std::string& notTaken) {
    termios tio{};
    if (tcgetattr(FFd, &tio) < 0)
        return errno;
    ComposeLineTermios(tio, settings);
    if (tcsetattr(FFd, TCSANOW, &tio) < 0)
        return errno;
    if (PosixSpeed(settings.baudrate) == B0) {
        if (const int err = SetCustomBaudRate(FFd, BaudRateValue(settings.baudrate)); err != 0)
            return err;
    }
    LineReadBack readBack;
    if (const int err = ReadLineBack(FFd, readBack); err != 0)
        return err;
    notTaken = SettingNotTaken(settings, readBack, FPseudoTerminal);
    return 0;
}

bool TtyDevice::Write(const char* data, int count, int baudRate, int cancelFd) {
    const int stallMs = StallLimitMs(baudRate);
    auto lastProgress = Clock::now();
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(FFd, data + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            lastProgress = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        const int leftMs = stallMs - ElapsedMs(lastProgress);
        if (leftMs <= 0)
            return false;
        pollfd fds[2] = {{FFd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
        if (poll(fds, 2, leftMs) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;
    }
    return Drain(stallMs, baudRate, cancelFd);
}

// tcdrain alone may block for ever on a stuck adapter; wait on the output
// queue first, with the same stall limit, and call tcdrain once it is empty.
// Each wait lasts no longer than the queued bytes need on the line, so a
// sender learns within a millisecond or so that its block has left.
bool TtyDevice::Drain(int stallMs, int baudRate, int cancelFd) {
    constexpr int maxPollStepMs = 5;
    int pending = -1;
    auto lastProgress = Clock::now();
    for (;;) {
        int queued = 0;
        if (ioctl(FFd, TIOCOUTQ, &queued) < 0 || queued == 0)
            break;
        if (queued != pending) {
            pending = queued;
            lastProgress = Clock::now();
        } else if (ElapsedMs(lastProgress) > stallMs) {
            return false;
        }
        const long long lineMs = (queued * 10000LL + baudRate - 1) / std::max(baudRate, 1);
        const int stepMs = static_cast<int>(std::clamp<long long>(lineMs, 1, maxPollStepMs));
        if (!WaitUnlessCancelled(cancelFd, stepMs))
            return false;
    }
    return tcdrain(FFd) == 0;
}

void TtyDevice::FlushInputOutput() {
    tcflush(FFd, TCIOFLUSH);
}

void TtyDevice::SetModemLines(int bits, bool on) {
    ioctl(FFd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

bool TtyDevice::ModemLine(int bit) const {
    int lines = 0;
    if (FFd < 0 || ioctl(FFd, TIOCMGET, &lines) < 0)
        return false;
    return (lines & bit) != 0;
}
