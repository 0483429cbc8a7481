#pragma once
// Whether a backup can be written into a folder at all, asked before a readout that may take an
// hour.

#include <string>

// Creates a file in the folder and removes it again; the system's reason when that fails, empty
// when it worked.
std::string FolderWriteError(const std::string& folder);
