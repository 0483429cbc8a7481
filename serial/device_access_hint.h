#pragma once
// What a user who may not open a serial device needs to hear: Linux gives serial ports to a
// group (dialout on Debian), and only its members may open them.

#include <string>

// For a denied open (EACCES) of the device at `devicePath` by a process outside the group that
// owns it: a sentence naming that group and the user who must join it. Empty otherwise.
std::string DeviceAccessHint(int openError, const std::string& devicePath);
