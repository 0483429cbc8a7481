#pragma once
// Program-wide values of one run.

#include "upload/run_outcome.h"

#include <string>
#include <vector>

// Firmware file named on the command line; non-empty means an unattended run.
inline std::string FirmwarePath;
// Result of an unattended run and its cause: the process exit code.
inline RunOutcome UnattendedOutcome;
// Build the port list from the stored port only, without asking the system.
inline bool NoScan = false;
// The command line's tokens that are read: the first nine arguments.
inline std::vector<std::string> CommandLineTokens;
