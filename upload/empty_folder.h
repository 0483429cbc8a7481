#pragma once
// The port's unpack folder made empty before a package is unpacked into it.

#include <optional>
#include <string>

// Leaves an empty folder at the path: everything in it goes, subfolders too, and no symbolic link
// is followed (a link in the folder's place is removed and a folder made there). Otherwise why
// not: what could not be removed (an immutable file, a read-only share, a file in use) or made;
// nothing may then be unpacked there, or an old image would be sent as the package's.
std::optional<std::string> EmptyUnpackFolder(const std::string& folder);
