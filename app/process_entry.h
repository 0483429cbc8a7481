#pragma once
// Pieces of the process entry that run before the application object exists.

#include <string>
#include <string_view>

// Descriptors 0, 1 and 2 that the starting process closed are opened on /dev/null, so that none
// of the program's own files, sockets or ports takes their numbers and gets what is meant for
// standard input, output or error.
void HoldStandardDescriptors();
// A pipe or a terminal as standard error gets a file description of its own that never blocks:
// a reader that stops reading (a full pipe, a stopped terminal) loses lines instead of holding
// the thread that writes them. The shared description of the caller stays as it was. Writes to a
// closed pipe fail instead of ending the process.
void KeepStandardErrorFromBlocking();

// True for an unattended run: the command line names a firmware file (NamedFirmwarePath).
bool AsksForUnattendedRun(int argc, const char* const* argv);

// The Qt platform list of an unattended run: the platforms the caller chose, or xcb when an X11
// display is set, without Qt's wayland platforms, and Qt's offscreen platform after them, so that
// a display that cannot be opened does not end the run before it begins. A choice that already
// has a platform without a screen keeps it as its last resort.
std::string UnattendedPlatformList(std::string_view chosen, bool x11Display);
// Puts that list into QT_QPA_PLATFORM, from the environment.
void UseOffscreenPlatformAsLastResort();

// True for a Qt platform whose windows nobody sees ("offscreen", "minimal").
bool IsHeadlessPlatform(std::string_view platformName);

// Restricts the process to the lowest CPU it is allowed to run on.
void RestrictToLowestCpu();

// The file name of the running executable, without folder.
std::string ProgramFileName(const char* argv0);

// Writes the text to standard output; a closed or broken output is ignored.
void PrintToConsole(const std::string& text);
