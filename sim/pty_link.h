#pragma once

#include "sim/line_speed.h"

#include <string>

// The instrument's end of the serial line: a pseudo-terminal whose slave side is reachable
// through a symbolic link at a path of the caller's choice.
//
// The link keeps a slave descriptor of its own open, so that the master does not flap between
// hang-up and ready while the program closes and reopens the port.
class PtyLink {
public:
    // Throws std::runtime_error with a readable message when the pty or the link cannot be made.
    PtyLink(const std::string& linkPath, LineSpeed initial);
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    int masterFd() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }
    bool isOpen() const { return master_ >= 0; }

    LineSpeed lineSpeed() const { return readLineSpeed(master_); }

    // A pty keeps the exclusive flag (TIOCEXCL) of a closed opener for as long as the master
    // lives, which would lock out every later open by a normal user; the real port has no such
    // memory, so the flag is cleared again.
    void releaseExclusive() const;

    // Hang-up: closes both sides and removes the link.
    void hangUp();

private:
    std::string linkPath_;
    std::string slavePath_;
    int master_ = -1;
    int slave_ = -1;
};
