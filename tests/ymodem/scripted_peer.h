#pragma once
// The far end of a pty played byte by byte by a test. Every wait keeps the
// test's event loop running, so the component's synchronous events go through.

#include <QByteArray>

#include <cstdint>

struct ReceivedFrame {
    std::uint8_t header = 0; // SOH, STX, EOT, CAN or whatever came first; 0 on time-out
    int number = -1;         // block number byte
    bool complementOk = false;
    bool checkOk = false;
    QByteArray data;
    QByteArray raw; // the whole frame as it came
};

class ScriptedPeer {
public:
    explicit ScriptedPeer(int fd) : FFd(fd) {}

    void Send(const QByteArray& bytes);
    // Up to n bytes, fewer when nothing more arrives within timeoutMs.
    QByteArray Read(int n, int timeoutMs = 10000);
    // Like Read, but runs no event meanwhile: a hand-over the component's
    // worker is waiting for stays pending.
    QByteArray ReadHoldingEvents(int n, int timeoutMs = 10000);
    // Everything that arrives until the line has been quiet for quietMs.
    QByteArray ReadUntilQuiet(int quietMs);
    // One frame; crc selects a 2-byte CRC or a 1-byte checksum after the data.
    ReceivedFrame ReadFrame(bool crc, int timeoutMs = 10000);

private:
    QByteArray ReadBytes(int n, int timeoutMs, bool runEvents);

    int FFd;
};

// The data of one file as the sender laid it into a frame: deterministic bytes
// that include every value, control characters too.
QByteArray TestPattern(int size, int seed = 1);
