#pragma once
// The line with which an unattended run ends on standard error, for the logs of production
// scripts: the port, the file, its size, the transfer's time and the exit code with its meaning.

#include <cstdint>
#include <optional>
#include <string>

// What the exit code of an unattended run says ("the firmware was sent" for 0).
std::string ExitCodeMeaning(std::int32_t exitCode);

struct RunSummary {
    int Port = 0; // 0: no port
    std::string File;
    std::optional<std::int64_t> FileSize;       // nothing when it could not be looked at
    std::optional<std::int64_t> TransferTimeMs; // nothing when no transfer began
    std::int32_t ExitCode = 0;
    std::string Reason; // after a failure, the first problem told; may be empty
};

// "COM7, /srv/rs_fw_9_77.zip (20301 bytes), transfer 2.94 s, exit code 0: the firmware was sent";
// after a failure the reason follows the meaning in brackets, on the same line.
std::string RunSummaryLine(const RunSummary& summary);
