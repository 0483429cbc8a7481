#pragma once
// What an unattended run tells on standard error besides its problems: one progress line,
// rewritten in place while the image is sent (only when standard error is a terminal), and one
// summary line at its end, for the logs of production scripts.

#include <cstdint>
#include <string>

// A problem of the run as told to the user (a box's text, a reason printed). The first one
// since the upload began explains a failure in the summary.
void NoteRunProblem(const std::string& text);
// The upload begins: what was noted before (a settings file read with its defaults) explains
// no failure of it.
void ForgetRunProblems();

// The image's transfer began or ended, for the summary's time.
void NoteTransferStart();
void NoteTransferEnd();

// On a terminal, the text drawn over the progress line before it; nothing on a file or a pipe,
// nor while the wire trace writes its own lines.
void ShowProgressLine(const std::string& text);
// A progress line in place gets its line end, so that what follows starts a line of its own.
void EndProgressLine();

// "COM7, /srv/rs_fw_9_77.zip (20301 bytes), transfer 2.94 s, exit code 0: the firmware was sent"
void PrintRunSummary(int port, const std::string& file, std::int32_t exitCode);
