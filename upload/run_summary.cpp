/*
 * Builds the one summary line from a RunSummary: port, file and size, the transfer's figures, then
 * the exit code or signal with its meaning and, after a failure, the cause flattened to one line.
 */
#include "upload/run_summary.h"

#include <cstdio>

namespace {

// Line ends and other control characters of a box's text become single spaces.
std::string OneLine(const std::string& text) {
    std::string line;
    // Runs of control characters collapse to one space, and none is added at the start:
    // "\r\nA\r\nB\n" gives "A B".
    for (const char c : text) {
        const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        if (!control)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    // Strips the single space that a trailing control character leaves.
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

} // namespace

std::string ExitCodeMeaning(std::int32_t exitCode) {
    switch (exitCode) {
    case 0:
        return "the firmware was sent";
    case -1:
        return "the serial port could not be opened";
    case -2:
        return "the reset command could not be written";
    case -3:
        return "the instrument did not answer after the reset";
    case -4:
        return "the firmware file cannot be sent";
    case -5:
        return "the transfer did not complete";
    case -6:
        return "the package cannot be used, or the upload was declined";
    case -7:
        return "the command line could not be read, or the window could not be set up";
    // Any code not listed, positive ones included, reads as "unknown".
    default:
        return "unknown";
    }
}

std::string RunSummaryLine(const RunSummary& summary) {
    std::string line = summary.Port > 0 ? "COM" + std::to_string(summary.Port) : "no port";
    line += ", " + summary.File;
    line += summary.FileSize ? " (" + std::to_string(*summary.FileSize) + " bytes)"
                             : std::string(" (size unknown)");
    if (const auto& transfer = summary.Transfer) {
        line += ", " + transfer->Image + " " + std::to_string(transfer->BytesSent) + " of " +
                std::to_string(transfer->ImageSize) + " bytes";
        // A point whatever the locale: logs are read by scripts.
        char seconds[48];
        // Hundredths are cut off, not rounded: 2949 ms gives 2.94.
        std::snprintf(seconds, sizeof seconds, "%lld.%02lld",
                      static_cast<long long>(transfer->TimeMs / 1000),
                      static_cast<long long>(transfer->TimeMs % 1000 / 10));
        line += ", transfer " + std::string(seconds) + " s";
        // Bytes per second, skipped for a zero time: 20000 bytes in 2940 ms gives 6802.
        if (transfer->TimeMs > 0)
            line += ", " + std::to_string(transfer->BytesSent * 1000 / transfer->TimeMs) + " B/s";
    } else {
        line += ", no transfer";
    }
    // A signal replaces the exit code in the text, but the meaning still follows ExitCode.
    line += summary.Signal.empty() ? ", exit code " + std::to_string(summary.ExitCode)
                                   : ", ended by " + summary.Signal;
    line += ": " + ExitCodeMeaning(summary.ExitCode);
    // After success, the cause is left out even when one is set.
    if (summary.ExitCode != 0 && !summary.Cause.empty())
        line += " (" + OneLine(summary.Cause) + ")";
    return line;
}
