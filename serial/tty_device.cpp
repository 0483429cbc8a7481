#include "serial/tty_device.h"

#include "serial/line_termios.h"
#include "serial/tty_custom_baud.h"
#include "serial/tty_kind.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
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

// Slack beyond the line time of the queued bytes in every wait for output: a
// loaded machine, a far end that reads late (a pseudo-terminal's peer).
constexpr int kOutputMarginMs = 2000;

// How long output may stand still before the device counts as stuck: the time
// `queued` bytes need at the line rate (12 bit times each at most: start, 8
// data, parity, 2 stop bits), plus the margin.
int OutputWaitMs(int queued, int baudRate) {
    return kOutputMarginMs +
           static_cast<int>(std::max(queued, 0) * 12000LL / std::max(baudRate, 1));
}

// A signal that only interrupts a wait in the kernel: its handler does nothing
// and is installed without SA_RESTART.
int InterruptSignal() {
    static const int number = [] {
        const int interrupt = SIGRTMIN;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(interrupt, &action, nullptr);
        return interrupt;
    }();
    return number;
}

// tcdrain given up after `ms`: some USB serial drivers wait without end for an
// adapter that has stopped sending. A timer signal to this thread ends it.
bool DrainWithin(int fd, int ms) {
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = InterruptSignal();
    event._sigev_un._tid = gettid();
    timer_t timer{};
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
        return tcdrain(fd) == 0;
    itimerspec expiry{};
    expiry.it_value.tv_sec = ms / 1000;
    expiry.it_value.tv_nsec = (ms % 1000) * 1000000L;
    const bool drained = timer_settime(timer, 0, &expiry, nullptr) == 0 && tcdrain(fd) == 0;
    timer_delete(timer);
    return drained;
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
    if (!S_ISCHR(info.st_mode) || TtyKindOf(info.st_rdev) == TtyKind::NotTerminal)
        return "not a terminal";
    if (const pid_t session = ControllingSession(info); session != 0)
        return "the terminal of session " + std::to_string(session) +
               ", a shell or a login, not a free serial line";
    return {};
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
    // Output that a cancelled write left queued would hold close() for the
    // port's closing wait (30 s on serial ports) or, on a stuck adapter, longer.
    // Only then: on a pseudo-terminal the flush would also drop what the far
    // end has not read yet of a write that went out whole.
    if (FOutputLeft)
        tcflush(FFd, TCOFLUSH);
    FOutputLeft = false;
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
    FOutputLeft = !WriteAll(data, count, baudRate, cancelFd);
    return !FOutputLeft;
}

bool TtyDevice::WriteAll(const char* data, int count, int baudRate, int cancelFd) {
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
        const int leftMs = OutputWaitMs(QueuedOutput(), baudRate) - ElapsedMs(lastProgress);
        if (leftMs <= 0)
            return false;
        pollfd fds[2] = {{FFd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
        if (poll(fds, 2, leftMs) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;
    }
    return Drain(baudRate, cancelFd);
}

// Waits on the output queue, polling, and calls tcdrain only once it is empty,
// for what the driver holds beyond it. Each poll lasts no longer than the
// queued bytes need on the line, so a sender learns within a millisecond or so
// that its block has left.
bool TtyDevice::Drain(int baudRate, int cancelFd) {
    constexpr int maxPollStepMs = 5;
    int pending = -1;
    auto lastProgress = Clock::now();
    for (int queued; (queued = QueuedOutput()) > 0;) {
        if (queued != pending) {
            pending = queued;
            lastProgress = Clock::now();
        } else if (ElapsedMs(lastProgress) > OutputWaitMs(queued, baudRate)) {
            return false;
        }
        const long long lineMs = (queued * 10000LL + baudRate - 1) / std::max(baudRate, 1);
        const int stepMs = static_cast<int>(std::clamp<long long>(lineMs, 1, maxPollStepMs));
        if (!WaitUnlessCancelled(cancelFd, stepMs))
            return false;
    }
    return DrainWithin(FFd, OutputWaitMs(0, baudRate));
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
