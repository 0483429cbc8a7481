#pragma once
// The port's unpack folder made empty before a package is unpacked into it.

#include <string>

// Leaves an empty folder at the path: everything in it goes, subfolders too, and no symbolic link
// is followed (a link in the folder's place is removed and a folder made there). What cannot be
// removed stays; the unpacking then fails on it.
void EmptyUnpackFolder(const std::string& folder);
