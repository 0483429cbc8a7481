#include "tests/ymodem/instrument_front.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {
constexpr int kBannerMs = 10000;
// The instrument's restart into its loader. U-Boot asks for the file at once and then only
// every few seconds: so its first 'C' comes when the program has switched the line over and
// purged it.
constexpr int kRestartMs = 1500;
} // namespace

InstrumentFront::InstrumentFront(UBootConsole& uboot) : FUBoot(uboot) {
    if (pipe2(FWake, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    fcntl(FPty.Master(), F_SETFL, fcntl(FPty.Master(), F_GETFL) | O_NONBLOCK);
    FThread = std::thread([this] { Run(); });
}

InstrumentFront::~InstrumentFront() {
    close(FWake[1]);
    FThread.join();
    close(FWake[0]);
}

void InstrumentFront::Run() {
    if (AwaitReset())
        PassThrough();
}

bool InstrumentFront::AwaitReset() {
    QByteArray text;
    while (!text.contains("*RST\r\n")) {
        pollfd in[2] = {{FPty.Master(), POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if ((poll(in, 2, -1) < 0 && errno != EINTR) || in[1].revents)
            return false;
        char chunk[256];
        const ssize_t n = read(FPty.Master(), chunk, sizeof chunk);
        if (n > 0)
            text.append(chunk, n);
    }
    pollfd stop{FWake[0], POLLIN, 0};
    if (poll(&stop, 1, kRestartMs) != 0)
        return false;
    FUBoot.Write("loady\r");
    // The command's echo and "## Ready for binary (ymodem) download to ... bps...".
    // The first 'C' may have come in the same read.
    FUBoot.ReadUntil("bps...\r\n", kBannerMs);
    const QByteArray after = FUBoot.Unread();
    return WriteAll(FPty.Master(), after.constData(), std::size_t(after.size()));
}

void InstrumentFront::PassThrough() {
    const int uboot = FUBoot.Fd();
    for (;;) {
        pollfd in[3] = {{FPty.Master(), POLLIN, 0}, {uboot, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if ((poll(in, 3, -1) < 0 && errno != EINTR) || in[2].revents)
            return;
        char chunk[2048];
        if (in[0].revents & POLLIN) {
            const ssize_t n = read(FPty.Master(), chunk, sizeof chunk);
            if (n > 0 && !WriteAll(uboot, chunk, std::size_t(n)))
                return;
        }
        if (in[1].revents & POLLIN) {
            const ssize_t n = read(uboot, chunk, sizeof chunk);
            if (n > 0) {
                FUBoot.Keep(chunk, std::size_t(n));
                if (!WriteAll(FPty.Master(), chunk, std::size_t(n)))
                    return;
            }
        }
    }
}

bool InstrumentFront::WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
            continue;
        }
        pollfd out[2] = {{fd, POLLOUT, 0}, {FWake[0], POLLIN, 0}};
        if ((poll(out, 2, -1) < 0 && errno != EINTR) || out[1].revents)
            return false;
    }
    return true;
}
