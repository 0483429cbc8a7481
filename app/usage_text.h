#pragma once
// The command-line help: which first arguments ask for it, and its text.

#include <string>

class CExeVersion;

// True when the first two characters of the first argument are "-h", "/h",
// "-?" or "/?" (case-sensitive; "-help" counts, "-H" does not).
bool IsHelpRequest(const char* firstArgument);

// The whole usage text, each line ended by "\n".
std::string UsageText(const CExeVersion& version, const std::string& programFileName);
