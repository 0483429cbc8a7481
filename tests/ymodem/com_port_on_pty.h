#pragma once
// A real serial port component opened as COMn on the slave side of a pty; the
// test's peer works on the master side.

#include "serial/va_comm.h"
#include "tests/common/pty_pair.h"

class ComPortOnPty {
public:
    // open = false leaves the opening to the caller (Comm().Open()).
    explicit ComPortOnPty(int portNumber, bool open = true);

    TVaComm& Comm() { return FComm; }
    int Master() const { return FPty.Master(); }

private:
    PtyPair FPty;
    TVaComm FComm;
};
