#pragma once
// One terminal device opened for exclusive use in raw mode, flow control off.
// The caller serialises writes; every other call may run beside a write.

#include "serial/line_settings.h"

#include <atomic>
#include <string>
#include <sys/stat.h>

class TtyDevice {
public:
    TtyDevice() = default;
    ~TtyDevice();
    TtyDevice(const TtyDevice&) = delete;
    TtyDevice& operator=(const TtyDevice&) = delete;

    // Why `path` must not be opened as a serial line, or empty: it is no
    // terminal (opening some other devices does things of its own), one of the
    // kernel's own entry points (/dev/tty, /dev/console, /dev/ptmx), or a
    // session's controlling terminal (a shell's, a login's), which raw mode
    // would wreck. Empty for a missing path: Open tells that.
    static std::string Refusal(const std::string& path);
    // The same for the device of `info` (a path's or an open descriptor's status).
    static std::string RefusalOf(const struct stat& info);

    // 0 or the errno of the failure; EBUSY when another holder has it open.
    // The device opened is judged again: when it is refused, it is closed,
    // `refusal` says why and 0 is returned. Asks the driver for low latency
    // only when it was off; Close switches off only what Open switched on.
    int Open(const std::string& path, std::string& refusal);
    void Close();
    int Fd() const { return FFd; }

    // 0 or errno. The settings must have passed UnsupportedSetting. When the
    // device took a part of them otherwise (the driver rounded the rate, has
    // no mark parity, forces 8 data bits), `notTaken` names it.
    int Apply(const LineSettings& settings, std::string& notTaken);
    // The rate the device read back at the last Apply, in bits per second.
    int RateInUse() const { return FRateInUse; }

    // Writes every byte and waits until they have left: the driver's queue
    // empty, then the transmitter empty where the driver tells, else (or at
    // most) the line time of what an adapter's own buffer can still hold. Gives
    // up (false) on an error, when `cancelFd` becomes readable, or when the
    // queue stands still for longer than its bytes need on the line plus a
    // margin.
    bool Write(const char* data, int count, int cancelFd);

    void FlushInputOutput();

    // TIOCM_* bits. Devices without modem lines (pseudo-terminals) read as all
    // off and ignore driving.
    void SetModemLines(int bits, bool on);
    bool ModemLine(int bit) const;

private:
    bool WriteAll(const char* data, int count, int cancelFd);
    bool WaitForQueue(int cancelFd);
    bool WaitForTransmitter(int count, int cancelFd);
    int QueuedOutput() const; // bytes in the driver's output queue
    int LineTimeMs(int bytes) const;
    int OutputWaitMs(int bytes) const;
    bool SetLowLatency(bool on);

    int FFd = -1;
    bool FPseudoTerminal = false;
    bool FOutputLeft = false;    // the last write gave up with output maybe still queued
    bool FLowLatencySet = false; // Open switched the driver's low latency on
    int FRateInUse = 0;
    // One character's time on the line in microseconds; Apply sets it beside a write.
    std::atomic<int> FCharMicros{1250};
};
