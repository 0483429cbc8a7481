#pragma once
// What kind of device a path names, told from its device number and the kernel's list of
// terminal drivers, without opening it (opening a serial port raises its modem lines).

#include <string>
#include <sys/types.h>

enum class TtyKind { NotTerminal, PseudoTerminal, Terminal };

TtyKind TtyKindOf(dev_t device);
// Through symlinks; NotTerminal when the path is missing or no character device.
TtyKind TtyKindOfPath(const std::string& path);
