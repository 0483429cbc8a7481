#pragma once
// What kind of device a path names, told from its device number and the kernel's list of
// terminal drivers, without opening it (opening a serial port raises its modem lines).

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// System: the kernel's own entry points (/dev/tty, /dev/console, /dev/ptmx), terminals of a
// process or a new pseudo-terminal, never a serial line.
enum class TtyKind { NotTerminal, PseudoTerminal, System, Terminal };

TtyKind TtyKindOf(dev_t device);
// Through symlinks; NotTerminal when the path is missing or no character device.
TtyKind TtyKindOfPath(const std::string& path);

// The session whose controlling terminal the device of `terminal` (its status) is: a shell's
// terminal, a serial console's login. Read from the processes' status in /proc; 0 when no process
// that this user may see has it. Asking the terminal itself (TIOCGSID) answers only for the
// caller's own session.
pid_t ControllingSession(const struct stat& terminal);
