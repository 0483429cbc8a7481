#include "serial/port_reader.h"

#include "serial/va_comm.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <unistd.h>

PortReader::PortReader(int fd, int wakeFd, DataHandler onData, LineErrorHandler onLineError)
    : FFd(fd), FWakeFd(wakeFd), FOnData(std::move(onData)), FOnLineError(std::move(onLineError)),
      FThread(&PortReader::Run, this) {}

PortReader::~PortReader() {
    Stop();
    ::close(FWakeFd);
}

void PortReader::Stop() {
    FStop = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FWakeFd, &one, sizeof one);
    if (FThread.joinable() && !InReaderThread())
        FThread.join();
}

bool PortReader::InReaderThread() const {
    return FThread.get_id() == std::this_thread::get_id();
}

void PortReader::Run() {
    char buffer[4096];
    while (!FStop) {
        pollfd fds[2] = {{FFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            FOnLineError(ceReadFailed);
            return;
        }
        if (FStop)
            return;
        if ((fds[0].revents & POLLIN) != 0) {
            const ssize_t n = ::read(FFd, buffer, sizeof buffer);
            if (n > 0) {
                FOnData(buffer, static_cast<int>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // 0 bytes: a pty whose master is gone; EIO/ENXIO/ENODEV: device removed.
            const bool gone = n == 0 || errno == EIO || errno == ENXIO || errno == ENODEV;
            FOnLineError(gone ? ceDeviceGone : ceReadFailed);
            return;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            FOnLineError(ceDeviceGone);
            return;
        }
    }
}
