#pragma once
// Pieces of the process entry that run before the application object exists.

#include <string>
#include <string_view>

// True for an unattended run: the command line names a firmware file (NamedFirmwarePath).
bool AsksForUnattendedRun(int argc, const char* const* argv);

// True for an unattended run on a machine without any display, where only Qt's
// offscreen platform can work.
bool NeedsOffscreenPlatform(int argc, const char* const* argv);

// True for a Qt platform whose windows nobody sees ("offscreen", "minimal").
bool IsHeadlessPlatform(std::string_view platformName);

// Restricts the process to the lowest CPU it is allowed to run on.
void RestrictToLowestCpu();

// The file name of the running executable, without folder.
std::string ProgramFileName(const char* argv0);

// Writes the text to standard output; a closed or broken output is ignored.
void PrintToConsole(const std::string& text);
