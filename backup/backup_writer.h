#pragma once
// Writes the backup files in the layout of the instrument's own configuration files: the header
// line, then per name a scalar as name, value and an empty line, an array as its base followed
// by its values, with empty lines closing each row and the array; three line ends at the end.

#include "backup/device_files.h"

#include <functional>
#include <string>

// Replaces, from the front, each `c` that is neither the last character nor followed by a digit,
// stopping at the first that is; true when anything was replaced. With "_" -> "^" this protects
// the underscores inside a base ("FFTADS_PeakConst_0" -> "FFTADS^PeakConst_0").
bool SwapSeparator(std::string& text, char c, char replacement);

// Set s's file as its bytes.
std::string BackupFileText(const DEVICE_FILES& files, int s,
                           const std::vector<std::string>& values);

// Which sets' files were written completely.
using WrittenSets = PerSet<bool>;

// What one backup wrote: the sets' files as their bytes, and which of them reached the disk.
struct BackupFiles {
    PerSet<std::string> text;
    WrittenSets written{};
};

// Writes the first SetCount files of `files` with `values`; a file that cannot be created or
// written is reported through `warn` and the others are still written. Only a regular file (or
// none) at a path is written: a symbolic link, a FIFO, a device or a folder there is a file that
// cannot be created, and nothing is written into it or through it.
BackupFiles WriteBackupFiles(const DEVICE_FILES& files, const BackupValues& values,
                             const std::function<void(const std::string& message)>& warn);
