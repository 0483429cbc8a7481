#pragma once
// What an unattended run tells on standard error besides its problems: one progress line,
// rewritten in place while the image is sent (only when standard error is a terminal), and one
// summary line at its end, for the logs of production scripts.

#include <cstdint>
#include <string>

class RunOutcome;

// The reset went out: from now on the instrument waits in its loader, and a run that ends is a
// transfer that did not complete.
void NoteResetSent();
bool ResetSent();
// The transfer of the image at the path began, or ended, for the summary's figures.
void NoteTransferStart(const std::string& image);
void NoteTransferEnd();
// The bytes of the image that the receiver has accepted so far.
void NoteBytesSent(std::int64_t bytes);

// On a terminal, the text drawn over the progress line before it; nothing on a file or a pipe,
// nor while the wire trace writes its own lines.
void ShowProgressLine(const std::string& text);
// A progress line in place gets its line end, so that what follows starts a line of its own.
void EndProgressLine();

// "COM7, /srv/rs_fw_9_77.zip (20301 bytes), run.exe 20000 of 20000 bytes, transfer 2.94 s,
// 6802 B/s, exit code 0: the firmware was sent"; signal: the one that ends the run, or 0.
void PrintRunSummary(int port, const std::string& file, const RunOutcome& outcome, int signal);
// True once PrintRunSummary has printed the run's summary.
bool RunSummaryPrinted();
