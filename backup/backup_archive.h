#pragma once
// The zip archive of one backup: the given files, Deflate-compressed, each under its file name.
// It is made in memory and written as every file of a backup is: an archive of the same name is
// replaced only once the new one is complete on the disk, and only a regular file is replaced.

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

// Throws EBackupArchiveError with the reason when the archive cannot be written; the file at the
// path is then as it was.
void WriteBackupArchive(const std::string& archivePath, const std::vector<ArchiveMember>& members);
