#pragma once
// One terminal device opened for exclusive use in raw mode, flow control off.
// The caller serialises writes; every other call may run beside a write.

#include "serial/line_settings.h"

#include <string>

class TtyDevice {
public:
    TtyDevice() = default;
    ~TtyDevice();
    TtyDevice(const TtyDevice&) = delete;
    TtyDevice& operator=(const TtyDevice&) = delete;

    // Why `path` must not be opened as a serial line, or empty: it is no
    // terminal (opening some other devices does things of its own), or it is
    // a session's controlling terminal (a shell's, a login's), which raw mode
    // would wreck. Empty for a missing path: Open tells that.
    static std::string Refusal(const std::string& path);

    // 0 or the errno of the failure; EBUSY when another holder has it open.
    int Open(const std::string& path);
    void Close();
    int Fd() const { return FFd; }

    // 0 or errno. The settings must have passed UnsupportedSetting. When the
    // device took a part of them otherwise (the driver rounded the rate, has
    // no mark parity, forces 8 data bits), `notTaken` names it.
    int Apply(const LineSettings& settings, std::string& notTaken);

    // Writes every byte and waits until they have left. Gives up (false) on an
    // error, when `cancelFd` becomes readable, or when output stands still for
    // longer than its queued bytes need at the baud rate plus a margin.
    bool Write(const char* data, int count, int baudRate, int cancelFd);

    void FlushInputOutput();

    // TIOCM_* bits. Devices without modem lines (pseudo-terminals) read as all
    // off and ignore driving.
    void SetModemLines(int bits, bool on);
    bool ModemLine(int bit) const;

private:
    bool WriteAll(const char* data, int count, int baudRate, int cancelFd);
    bool Drain(int baudRate, int cancelFd);
    int QueuedOutput() const; // bytes in the driver's output queue

    int FFd = -1;
    bool FPseudoTerminal = false;
    bool FOutputLeft = false; // the last write gave up with output maybe still queued
};
