#pragma once
// The instrument's text side in front of U-Boot: the program under test opens the
// slave of a pty as its port. Its "*RST" line types `loady` into U-Boot's console;
// U-Boot's answer to that command is held back, as a loader that speaks nothing
// but YMODEM would, and from then on the line passes through both ways. What
// U-Boot says goes to its console as well, for the test to read afterwards.

#include "tests/common/pty_pair.h"
#include "tests/ymodem/uboot_console.h"

#include <QString>

#include <thread>

class InstrumentFront {
public:
    explicit InstrumentFront(UBootConsole& uboot); // throws std::runtime_error
    // Stops passing bytes; U-Boot's console belongs to the caller again.
    ~InstrumentFront();
    InstrumentFront(const InstrumentFront&) = delete;
    InstrumentFront& operator=(const InstrumentFront&) = delete;

    QString PortPath() const { return FPty.SlavePath(); }

private:
    void Run();
    // Waits for "*RST" from the program, then types `loady`; false when stopped first.
    bool AwaitReset();
    void PassThrough();
    // False when stopped while the far side would not take the bytes.
    bool WriteAll(int fd, const char* data, std::size_t size);

    PtyPair FPty;
    UBootConsole& FUBoot;
    int FWake[2] = {-1, -1};
    std::thread FThread;
};
