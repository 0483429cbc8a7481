#pragma once
// Exit codes with which the start-up ends an unattended run.

#include <cstdint>

// Opening the serial port failed.
constexpr std::int32_t kPortNotOpened = -1;
// The file named by "-fw" does not exist.
constexpr std::int32_t kFirmwareFileMissing = -4;
// The command line could not be read (a value that is not a number) or the window could not be
// set up; the reason goes to standard error.
constexpr std::int32_t kStartUpFailed = -7;
