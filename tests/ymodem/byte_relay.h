#pragma once
// Copies bytes both ways between two descriptors (pty masters, socket ends),
// one thread per direction.
// With a baud rate each direction behaves like a serial line: every byte takes
// 10 bit times.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

class ByteRelay {
public:
    // Sees every chunk as it reaches the far side, in the relay's threads, with the moment the
    // relay took it from the writer.
    using Observer = std::function<void(bool aToB, const char* data, std::size_t size,
                                        std::chrono::steady_clock::time_point handedOver)>;

    ByteRelay(int fdA, int fdB, int baud = 0, Observer observer = {});
    ~ByteRelay();
    ByteRelay(const ByteRelay&) = delete;
    ByteRelay& operator=(const ByteRelay&) = delete;

private:
    void Copy(int from, int to, int baud, bool aToB);

    int FWake[2] = {-1, -1};
    Observer FObserver;
    std::atomic<bool> FStop{false};
    std::thread FAtoB;
    std::thread FBtoA;
};
