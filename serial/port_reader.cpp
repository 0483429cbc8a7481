/*
 * Runs one polling thread per open port, waiting on the device and on an eventfd. Each read
 * happens under FReadLock, so Stop and Purge can wait out a read in progress, and each chunk is
 * tagged with the purge generation from when its read began. A device error or hang-up is reported
 * once through the line-error handler and ends the thread.
 */
#include "serial/port_reader.h"

#include "serial/va_comm.h"
#include "support/prompt_wakeup.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <unistd.h>

// FThread is declared last, so every other member is set up before Run starts.
PortReader::PortReader(int fd, int wakeFd, std::atomic<unsigned>& generation, DataHandler onData,
                       LineErrorHandler onLineError)
    : FFd(fd), FWakeFd(wakeFd), FGeneration(generation), FOnData(std::move(onData)),
      FOnLineError(std::move(onLineError)), FThread(&PortReader::Run, this) {}

// The join must come first, because the thread polls the wake descriptor until it ends.
PortReader::~PortReader() {
    Stop();
    FThread.join();
    ::close(FWakeFd);
}

void PortReader::Stop() {
    FStop = true;
    const std::uint64_t one = 1;
    // Writing the eventfd wakes a poll that would otherwise wait forever.
    [[maybe_unused]] const ssize_t n = ::write(FWakeFd, &one, sizeof one);
    // Waits out a read under way, so the caller may close the device (and its
    // descriptor number be reused) at once.
    std::lock_guard lock(FReadLock);
}

void PortReader::Purge(const std::function<void()>& flush) {
    std::lock_guard lock(FReadLock);
    ++FGeneration;
    flush();
}

void PortReader::Run() {
    PreferPromptWakeups();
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
            ssize_t n = 0;
            int err = 0;
            unsigned generation = 0;
            {
                std::lock_guard lock(FReadLock);
                // Stop may have run between the poll and taking the lock; once it returns, the
                // descriptor may already be closed.
                if (FStop)
                    return;
                generation = FGeneration;
                n = ::read(FFd, buffer, sizeof buffer);
                err = errno;
            }
            if (n > 0) {
                FOnData(buffer, static_cast<int>(n), generation);
                continue;
            }
            if (n < 0 && (err == EAGAIN || err == EINTR))
                continue;
            // 0 bytes: a pty whose master is gone; EIO/ENXIO/ENODEV: device removed.
            const bool gone = n == 0 || err == EIO || err == ENXIO || err == ENODEV;
            FOnLineError(gone ? ceDeviceGone : ceReadFailed);
            return;
        }
        // Only checked when there is no POLLIN, so data still buffered is read before a hang-up is
        // reported.
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            FOnLineError(ceDeviceGone);
            return;
        }
    }
}
