#pragma once
// Whole-file reads and crash-safe whole-file writes.

#include <optional>
#include <string>

// Writes every byte to the descriptor, going on after a signal's interruption; false, with errno
// set, when the system takes no more.
bool WriteAll(int descriptor, const std::string& bytes);

// The file's bytes; nothing when it does not exist or cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Writes bytes into a new file beside path and renames it over path, so that readers (and a
// crash or a full disk midway) see either the old file or the new one, never a part. A symlink
// at path is followed and its target replaced, or made where it points when it is missing; an
// existing file keeps its permissions, owner and group. Where no such file can be made (a writable
// file in a folder that is not, a file of another user) an existing file is rewritten in place
// instead: its new size is reserved first, so a full disk leaves it as it was, but a crash midway
// leaves a part. A file that the user may not write is refused. Throws std::system_error naming the
// step and the path; the old file is then untouched.
void ReplaceFile(const std::string& path, const std::string& bytes);
