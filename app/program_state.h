#pragma once
// Program-wide values of one run.

#include <cstdint>
#include <string>
#include <vector>

// Firmware file named on the command line; non-empty means an unattended run.
inline std::string FirmwarePath;
// Result of an unattended run, returned as the process exit code.
inline std::int32_t ProcessExitCode = 0;
// Build the port list from the stored port only, without asking the system.
inline bool NoScan = false;
// The command line's tokens that are read: the first nine arguments.
inline std::vector<std::string> CommandLineTokens;
