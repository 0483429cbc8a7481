#pragma once
// How the line settings look in a termios record.

#include "serial/line_settings.h"

#include <termios.h>

// The POSIX speed constant of a rate; B0 for a rate that has none (14400),
// which goes through termios2 instead.
speed_t PosixSpeed(TVaBaudrate rate);

// Raw mode, flow control off, modem status ignored, and the character format
// and (where it has a constant) the rate of `settings`; the rest of `tio` kept.
void ComposeLineTermios(termios& tio, const LineSettings& settings);
