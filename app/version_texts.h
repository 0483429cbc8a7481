#pragma once
// The program's name and version as the About box and the splash screen show them.

#include <string>
#include <utility>

// "v. 5.05" for 5.5.0, "v. 5.05.01" for 5.5.1, "v. 5.12.13" for 5.12.13: the minor and a
// release other than 0 take two digits at least; an empty release is left out.
std::string VersionText(const std::string& major, const std::string& minor,
                        const std::string& release);

// "MARLOVEX / Quorlink" gives "MARLOVEX" and "Quorlink": the text before " /" and after "/ " at
// the first "/"; a name without "/" goes whole into the first part.
std::pair<std::string, std::string> SplitProductName(const std::string& name);
