#pragma once
// Pieces of the process entry that run before the application object exists.

#include <string>
#include <string_view>

// True for an unattended run: the command line names a firmware file (NamedFirmwarePath).
bool AsksForUnattendedRun(int argc, const char* const* argv);

// The Qt platform list of an unattended run: the platform the caller chose, or those of the
// displays that are set, and Qt's offscreen platform after them, so that a display that cannot be
// opened does not end the run before it begins. A choice that already has a platform without a
// screen stays as it is.
std::string UnattendedPlatformList(std::string_view chosen, bool x11Display, bool waylandDisplay);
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
