#pragma once
// The zip archive of one backup: the given files, Deflate-compressed, each under its file name.
// An archive of the same name is replaced only once the new one is complete.

#include <stdexcept>
#include <string>
#include <vector>

class EBackupArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ArchiveMember {
    std::string name; // without a folder
    std::string bytes;
};

// Throws EBackupArchiveError with libzip's message when the archive cannot be written. Without
// members no archive is left at the path.
void WriteBackupArchive(const std::string& archivePath, const std::vector<ArchiveMember>& members);
