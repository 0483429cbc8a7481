#pragma once
// What the port settings label and the port settings dialog ask of the line settings.

#include "serial/va_comm.h"

// 57600 baud, 8 data bits, no parity, 1 stop bit: the instrument loader's and the defaults.
bool AtStandardLineSettings(const TVaComm& comm);
