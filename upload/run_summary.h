#pragma once
// The line with which an unattended run ends on standard error, for the logs of production
// scripts: the port, the file, its size, what the transfer sent and how fast, and how the run
// ended with the cause that decided it.

#include <cstdint>
#include <optional>
#include <string>

// What the exit code of an unattended run says ("the firmware was sent" for 0).
std::string ExitCodeMeaning(std::int32_t exitCode);

// The image's transfer, from its start to its end (or to the summary, when it had not ended).
struct TransferFigures {
    std::string Image; // its file name, without folder
    std::int64_t BytesSent = 0;
    std::int64_t ImageSize = 0;
    std::int64_t TimeMs = 0;
};

struct RunSummary {
    int Port = 0; // 0: no port
    std::string File;
    std::optional<std::int64_t> FileSize;    // nothing when it could not be looked at
    std::optional<TransferFigures> Transfer; // nothing when no transfer began
    std::int32_t ExitCode = 0;
    std::string Cause;  // after a failure, what set the exit code; may be empty
    std::string Signal; // "SIGTERM" when that signal ended the run; empty otherwise
};

// "COM7, /srv/rs_fw_9_77.zip (20301 bytes), run.exe 20000 of 20000 bytes, transfer 2.94 s,
// 6802 B/s, exit code 0: the firmware was sent"; after a failure the cause follows the meaning in
// brackets, and a run ended by a signal says "ended by SIGTERM" in place of its exit code.
std::string RunSummaryLine(const RunSummary& summary);
