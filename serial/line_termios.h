#pragma once
// How the line settings look in a termios record.

#include "serial/line_settings.h"
#include "serial/tty_custom_baud.h"

#include <string>

#include <termios.h>

// The POSIX speed constant of a rate; B0 for a rate that has none (14400),
// which goes through termios2 instead.
speed_t PosixSpeed(TVaBaudrate rate);

// Raw mode, flow control off, modem status ignored, and the character format
// and (where it has a constant) the rate of `settings`; the rest of `tio` kept.
void ComposeLineTermios(termios& tio, const LineSettings& settings);

// Whether a rate read back is the one asked for: within 2 %, the tolerance the kernel itself uses
// when it matches a rate to a standard one. Some adapters report the rate their clock really
// gives (a CP2104 runs 57553 baud for 57600), which a UART at the far end takes as the same.
bool RateTaken(int asked, int readBack);

// The first setting that a terminal did not take as asked, with what it reads back instead
// ("5 data bits: the device reads back 8 data bits"); empty when it took all of them. Drivers
// report success when any part of a change was applied, so this is the only sign of a size,
// parity or rate they replaced. A pseudo-terminal always carries 8 bits without a parity bit:
// there the size and the parity enable are not compared.
std::string SettingNotTaken(const LineSettings& asked, const LineReadBack& got,
                            bool pseudoTerminal);
