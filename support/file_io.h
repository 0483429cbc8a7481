#pragma once
// Whole-file reads and crash-safe whole-file writes.

#include <optional>
#include <string>

// Writes every byte to the descriptor, going on after a signal's interruption; false, with errno
// set, when the system takes no more.
bool WriteAll(int descriptor, const std::string& bytes);

// The file's bytes; nothing when it does not exist or cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// What may stand at the path that ReplaceFile writes.
enum class ReplaceTarget {
    // A symlink is followed and its target replaced, or made where it points when it is missing.
    // Where no new file can be made beside it (a writable file in a folder that is not, a file of
    // another user) an existing file is rewritten in place instead: its new size is reserved
    // first, so a full disk leaves it as it was, but a crash midway leaves a part.
    FollowLinks,
    // Only a regular file, or nothing: a symlink, a FIFO, a device or a folder there is refused
    // (EEXIST) and left as it is, and nothing is written through it.
    RegularFileOnly,
};

// Writes bytes into a new file beside path, flushes it to the disk and renames it over path, then
// flushes the folder, so that readers (and a crash, a power cut or a full disk midway) see either
// the old file or the new one, never a part. An existing file's permissions, owner and group are
// kept. A file that the user may not write is refused. Throws std::system_error naming the step
// and the path; the old file is then untouched.
void ReplaceFile(const std::string& path, const std::string& bytes,
                 ReplaceTarget target = ReplaceTarget::FollowLinks);
