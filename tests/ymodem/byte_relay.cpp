/*
 * Relays bytes between two descriptors on two threads, one per direction, each running Copy until
 * FStop is set or the wake pipe's write end is closed. With a baud rate, each chunk is held until
 * a LinePacer says the line would have sent it; the observer sees it before it is written on.
 */
#include "tests/ymodem/byte_relay.h"

#include "sim/line_pacer.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

ByteRelay::ByteRelay(int fdA, int fdB, int baud, Observer observer)
    : FObserver(std::move(observer)) {
    if (pipe2(FWake, O_CLOEXEC) != 0)
        FWake[0] = FWake[1] = -1;
    // Non-blocking, so a read after poll never stalls the loop and a full receiver only makes
    // write return early.
    fcntl(fdA, F_SETFL, fcntl(fdA, F_GETFL) | O_NONBLOCK);
    fcntl(fdB, F_SETFL, fcntl(fdB, F_GETFL) | O_NONBLOCK);
    FAtoB = std::thread([=, this] { Copy(fdA, fdB, baud, true); });
    FBtoA = std::thread([=, this] { Copy(fdB, fdA, baud, false); });
}

ByteRelay::~ByteRelay() {
    // Closing the write end makes the pipe readable in both threads, which ends their polls so
    // they can be joined.
    FStop = true;
    close(FWake[1]);
    FAtoB.join();
    FBtoA.join();
    close(FWake[0]);
}

void ByteRelay::Copy(int from, int to, int baud, bool aToB) {
    LinePacer pacer(baud);
    // Bytes that were already waiting when the previous chunk had gone out were
    // handed over while the line was busy: like a UART's queue, they follow
    // without a gap.
    LinePacer::Clock::time_point lineFree{};
    bool queued = false;
    char chunk[256];
    while (!FStop) {
        pollfd in[2] = {{from, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (poll(in, 2, -1) < 0 && errno != EINTR)
            return;
        if (in[1].revents)
            return;
        const ssize_t n = read(from, chunk, sizeof chunk);
        if (n <= 0)
            continue;
        const auto handedOver = LinePacer::Clock::now();
        // A chunk that was already waiting starts when the previous one finished, otherwise when
        // it was read; the returned time is when the line is free again.
        lineFree = pacer.book(static_cast<std::size_t>(n), queued ? lineFree : handedOver);
        std::this_thread::sleep_until(lineFree);
        if (FObserver)
            FObserver(aToB, chunk, static_cast<std::size_t>(n), handedOver);
        for (ssize_t done = 0; done < n && !FStop;) {
            const ssize_t w = write(to, chunk + done, static_cast<std::size_t>(n - done));
            if (w > 0) {
                done += w;
                continue;
            }
            // The receiver is full: wait until it takes more or the relay is stopped.
            pollfd out[2] = {{to, POLLOUT, 0}, {FWake[0], POLLIN, 0}};
            poll(out, 2, -1);
        }
        pollfd next{from, POLLIN, 0};
        // A zero-timeout poll tells whether more bytes were already waiting when this chunk went
        // out.
        queued = poll(&next, 1, 0) > 0;
    }
}
