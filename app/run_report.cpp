/*
 * Keeps one process-wide RunReport that the Note functions fill as a run proceeds: reset sent,
 * image name and size, bytes accepted, and start and end times. ShowProgressLine and
 * EndProgressLine track whether the cursor is still on an unfinished progress line.
 * PrintRunSummary closes that line and turns the report into a RunSummary, with transfer figures
 * only once a transfer has started. It writes the summary to standard error with a bounded wait,
 * then marks it printed.
 */
#include "app/run_report.h"

#include "app/termination_signal.h"
#include "upload/run_outcome.h"
#include "upload/run_summary.h"
#include "upload/ymodem/wire_trace.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

struct RunReport {
    std::string Image;
    std::int64_t ImageSize = 0;
    std::int64_t BytesSent = 0;
    std::optional<Clock::time_point> TransferStart;
    std::optional<Clock::time_point> TransferEnd;
    bool ResetSent = false;
    bool ProgressLineOpen = false;
    bool SummaryPrinted = false;
};

// A function-local static, built on the first call, so every caller shares the same report.
RunReport& Report() {
    static RunReport report;
    return report;
}

// The size of the regular file at path; nothing for anything else.
std::optional<std::int64_t> RegularFileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return info.st_size;
}

// A reader that is slow gets a moment for the summary; one that has stopped reading, or a closed
// pipe, does not hold the run's end.
constexpr int kSummaryPatienceMs = 1000;

// Resumes after partial writes. On EAGAIN, which a non-blocking standard error gives when full, or
// on EINTR, it waits with poll. One deadline covers the whole text, so the total wait stays at
// most 1000 ms. Any other error, or a poll that times out, ends the write with the text cut short.
void WriteWithPatience(const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSummaryPatienceMs);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd out{STDERR_FILENO, POLLOUT, 0};
        if (left <= 0 || ::poll(&out, 1, static_cast<int>(left)) == 0)
            return;
    }
}

std::optional<TransferFigures> Figures(const RunReport& report) {
    if (!report.TransferStart)
        return std::nullopt;
    TransferFigures figures;
    figures.Image = report.Image;
    figures.BytesSent = report.BytesSent;
    figures.ImageSize = report.ImageSize;
    // A transfer with no recorded end, such as one cut off by the run's end, is timed up to now.
    figures.TimeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         report.TransferEnd.value_or(Clock::now()) - *report.TransferStart)
                         .count();
    return figures;
}

} // namespace

void NoteResetSent() {
    Report().ResetSent = true;
}

bool ResetSent() {
    return Report().ResetSent;
}

void NoteTransferStart(const std::string& image) {
    RunReport& report = Report();
    // Only the file name goes into the summary; the size is 0 when the path is no regular file.
    report.Image = std::filesystem::path(image).filename().string();
    report.ImageSize = RegularFileSize(image).value_or(0);
    report.BytesSent = 0;
    report.TransferStart = Clock::now();
    // Cleared so that a new transfer is timed up to its own end, not an earlier transfer's.
    report.TransferEnd.reset();
}

void NoteTransferEnd() {
    Report().TransferEnd = Clock::now();
}

void NoteBytesSent(std::int64_t bytes) {
    Report().BytesSent = bytes;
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

void PrintRunSummary(int port, const std::string& file, const RunOutcome& outcome, int signal) {
    EndProgressLine();
    RunSummary summary;
    summary.Port = port;
    summary.File = file;
    summary.FileSize = RegularFileSize(file);
    summary.Transfer = Figures(Report());
    summary.ExitCode = outcome.ExitCode();
    summary.Cause = outcome.Cause();
    if (signal != 0)
        summary.Signal = SignalName(signal);
    // Text still buffered in stderr is flushed first, because the summary bypasses stdio through
    // write() and would otherwise come out ahead of it.
    std::fflush(stderr);
    WriteWithPatience(RunSummaryLine(summary) + '\n');
    // Set even when the write gave up, so the summary is attempted once.
    Report().SummaryPrinted = true;
}

bool RunSummaryPrinted() {
    return Report().SummaryPrinted;
}
