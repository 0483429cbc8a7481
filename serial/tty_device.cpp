#include "serial/tty_device.h"

#include "serial/line_termios.h"
#include "serial/tty_custom_baud.h"
#include "serial/tty_kind.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/serial.h>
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

// Slack beyond the line time of the bytes in every wait for output: a loaded
// machine, a far end that reads late (a pseudo-terminal's peer).
constexpr int kOutputMarginMs = 2000;

// What a UART or a USB adapter may still hold once the driver's queue is
// empty: the transmit buffer of the CP2102, the largest among the common
// adapters that tell nothing of it.
constexpr int kAdapterBufferBytes = 640;

// Bits of one character on the line: start, data, parity and stop bits (1.5
// counted as 2).
int CharacterBits(const LineSettings& settings) {
    return 1 + (settings.databits + 4) + (settings.parity != paNone ? 1 : 0) +
           (settings.stopbits != sb1 ? 2 : 1);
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

std::string TtyDevice::Refusal(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return {};
    return RefusalOf(info);
}

std::string TtyDevice::RefusalOf(const struct stat& info) {
    const TtyKind kind = S_ISCHR(info.st_mode) ? TtyKindOf(info.st_rdev) : TtyKind::NotTerminal;
    if (kind == TtyKind::NotTerminal)
        return "not a terminal";
    if (kind == TtyKind::System)
        return "not a serial line: the kernel's own terminal device";
    if (const pid_t session = ControllingSession(info); session != 0)
        return "the terminal of session " + std::to_string(session) +
               ", a shell or a login, not a free serial line";
    return {};
}

int TtyDevice::Open(const std::string& path, std::string& refusal) {
    Close();
    refusal.clear();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Judged again on what was opened: the path may name something else by now (a link
    // changed since it was looked at).
    struct stat info {};
    if (fstat(fd, &info) < 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    refusal = RefusalOf(info);
    if (!refusal.empty()) {
        ::close(fd);
        return 0;
    }
    // TIOCEXCL keeps other users out, but not root; the lock also covers a
    // second open from this program, whatever its privileges.
    if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
        const int err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return err;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) < 0 || ioctl(fd, TIOCEXCL) < 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    FFd = fd;
    FPseudoTerminal = TtyKindOf(info.st_rdev) == TtyKind::PseudoTerminal;
    FLowLatencySet = SetLowLatency(true);
    return 0;
}

void TtyDevice::Close() {
    if (FFd < 0)
        return;
    // Output that a cancelled write left queued would hold close() for the
    // port's closing wait (30 s on serial ports) or, on a stuck adapter, longer.
    // Only then: on a pseudo-terminal the flush would also drop what the far
    // end has not read yet of a write that went out whole.
    if (FOutputLeft)
        tcflush(FFd, TCOFLUSH);
    FOutputLeft = false;
    if (FLowLatencySet)
        SetLowLatency(false);
    FLowLatencySet = false;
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
    if (notTaken.empty()) {
        FRateInUse = readBack.outputRate;
        FCharMicros = static_cast<int>(CharacterBits(settings) * 1000000LL /
                                       std::max(readBack.outputRate, 1));
    }
    return 0;
}

// ftdi_sio turns low latency into a latency timer of 1 ms instead of 16 ms,
// which would hold back every lone ACK of a loader. Other drivers answer
// ENOTTY (a pty) or keep no such setting; either is fine. True once the flag
// was switched as asked.
bool TtyDevice::SetLowLatency(bool on) {
    serial_struct info{};
    if (ioctl(FFd, TIOCGSERIAL, &info) != 0 || ((info.flags & ASYNC_LOW_LATENCY) != 0) == on)
        return false;
    info.flags = on ? info.flags | ASYNC_LOW_LATENCY : info.flags & ~ASYNC_LOW_LATENCY;
    return ioctl(FFd, TIOCSSERIAL, &info) == 0;
}

bool TtyDevice::Write(const char* data, int count, int cancelFd) {
    FOutputLeft = !WriteAll(data, count, cancelFd);
    return !FOutputLeft;
}

bool TtyDevice::WriteAll(const char* data, int count, int cancelFd) {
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
        const int leftMs = OutputWaitMs(QueuedOutput()) - ElapsedMs(lastProgress);
        if (leftMs <= 0)
            return false;
        pollfd fds[2] = {{FFd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
        if (poll(fds, 2, leftMs) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;
    }
    return WaitForQueue(cancelFd) && WaitForTransmitter(count, cancelFd);
}

// Polls the output queue; each poll lasts no longer than the queued bytes need
// on the line, so a sender learns within a millisecond or so that its block has
// left.
bool TtyDevice::WaitForQueue(int cancelFd) {
    constexpr int maxPollStepMs = 5;
    int pending = -1;
    auto lastProgress = Clock::now();
    for (int queued; (queued = QueuedOutput()) > 0;) {
        if (queued != pending) {
            pending = queued;
            lastProgress = Clock::now();
        } else if (ElapsedMs(lastProgress) > OutputWaitMs(queued)) {
            return false;
        }
        if (!WaitUnlessCancelled(cancelFd, std::clamp(LineTimeMs(queued), 1, maxPollStepMs)))
            return false;
    }
    return true;
}

// What the queue has passed on may still wait in the UART's FIFO or in a USB
// adapter's own buffer: until the transmitter says it is empty, where the
// driver tells, for no longer than the line time of what that buffer can hold
// of this write. The bytes have left the kernel by then; an adapter that never
// says empty (qemu's FTDI) only costs that time. A pseudo-terminal has nothing
// beyond its queue.
bool TtyDevice::WaitForTransmitter(int count, int cancelFd) {
    if (FPseudoTerminal)
        return true;
    const int limitMs = LineTimeMs(std::min(count, kAdapterBufferBytes));
    const auto since = Clock::now();
    for (int leftMs = limitMs; leftMs > 0; leftMs = limitMs - ElapsedMs(since)) {
        unsigned int status = 0;
        if (ioctl(FFd, TIOCSERGETLSR, &status) != 0) {
            if (errno != ENOTTY && errno != EINVAL)
                return false;
            return WaitUnlessCancelled(cancelFd, leftMs);
        }
        if ((status & TIOCSER_TEMT) != 0)
            return true;
        if (!WaitUnlessCancelled(cancelFd, 1))
            return false;
    }
    return true;
}

int TtyDevice::LineTimeMs(int bytes) const {
    return static_cast<int>((std::max(bytes, 0) * static_cast<long long>(FCharMicros) + 999) /
                            1000);
}

// How long output may stand still before the device counts as stuck.
int TtyDevice::OutputWaitMs(int bytes) const {
    return kOutputMarginMs + LineTimeMs(bytes);
}

int TtyDevice::QueuedOutput() const {
    int queued = 0;
    return ioctl(FFd, TIOCOUTQ, &queued) == 0 ? queued : 0;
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
