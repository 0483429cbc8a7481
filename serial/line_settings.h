#pragma once
// The four line properties of a port and what a terminal device can do with them.

#include "serial/va_comm.h"

#include <optional>
#include <string>

struct LineSettings {
    TVaBaudrate baudrate = br57600;
    TVaDatabits databits = db8;
    TVaParity parity = paNone;
    TVaStopbits stopbits = sb1;
};

// Gives the component all four settings (while closed: they take effect at its next open).
void SetLine(TVaComm& comm, const LineSettings& line);

// The rate in bits per second of a baud-rate code; 0 for a value outside the code table.
int BaudRateValue(TVaBaudrate rate);
// The code of a rate in bits per second; nothing for a rate outside the code table.
std::optional<TVaBaudrate> BaudRateCode(int value);

// Empty when a terminal device can carry these settings, else what it cannot do.
std::string UnsupportedSetting(const LineSettings& settings);

// How the user names one setting: "9600 baud", "7 data bits", "odd parity", "1 stop bit".
std::string BaudRateText(int rate);
std::string DataBitsText(TVaDatabits bits);
std::string ParityText(TVaParity parity);
std::string StopBitsText(TVaStopbits bits);

// The settings of `to` that differ from `from` as the user names them ("9600 baud, odd
// parity"); all of `to` when none differ. For settings that passed UnsupportedSetting.
std::string ChangedSettingsText(const LineSettings& from, const LineSettings& to);
