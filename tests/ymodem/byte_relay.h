#pragma once
// Copies bytes both ways between two descriptors (pty masters, socket ends),
// one thread per direction.
// With a baud rate each direction behaves like a serial line: every byte takes
// 10 bit times.

#include <atomic>
#include <cstdint>
#include <thread>

class ByteRelay {
public:
    ByteRelay(int fdA, int fdB, int baud = 0);
    ~ByteRelay();
    ByteRelay(const ByteRelay&) = delete;
    ByteRelay& operator=(const ByteRelay&) = delete;

private:
    void Copy(int from, int to, int baud);

    int FWake[2] = {-1, -1};
    std::atomic<bool> FStop{false};
    std::thread FAtoB;
    std::thread FBtoA;
};
