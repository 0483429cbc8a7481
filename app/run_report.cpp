#include "app/run_report.h"

#include "upload/run_summary.h"
#include "upload/ymodem/wire_trace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

struct RunReport {
    std::string FirstProblem;
    std::optional<Clock::time_point> TransferStart;
    std::optional<Clock::time_point> TransferEnd;
    bool ProgressLineOpen = false;
};

RunReport& Report() {
    static RunReport report;
    return report;
}

} // namespace

void NoteRunProblem(const std::string& text) {
    if (Report().FirstProblem.empty())
        Report().FirstProblem = text;
}

void ForgetRunProblems() {
    Report().FirstProblem.clear();
}

void NoteTransferStart() {
    Report().TransferStart = Clock::now();
    Report().TransferEnd.reset();
}

void NoteTransferEnd() {
    Report().TransferEnd = Clock::now();
}

void ShowProgressLine(const std::string& text) {
    if (!isatty(STDERR_FILENO) || lcYModemWire().isDebugEnabled())
        return;
    // Back to the line's start, the text, the rest of the line cleared.
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    Report().ProgressLineOpen = true;
}

void EndProgressLine() {
    if (!Report().ProgressLineOpen)
        return;
    std::fputc('\n', stderr);
    Report().ProgressLineOpen = false;
}

void PrintRunSummary(int port, const std::string& file, std::int32_t exitCode) {
    EndProgressLine();
    RunSummary summary;
    summary.Port = port;
    summary.File = file;
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        summary.FileSize = info.st_size;
    const RunReport& report = Report();
    if (report.TransferStart)
        summary.TransferTimeMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(
                report.TransferEnd.value_or(Clock::now()) - *report.TransferStart)
                .count();
    summary.ExitCode = exitCode;
    summary.Reason = report.FirstProblem;
    std::fprintf(stderr, "%s\n", RunSummaryLine(summary).c_str());
    std::fflush(stderr);
}
