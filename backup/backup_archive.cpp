#include "backup/backup_archive.h"

#include <zip.h>

namespace {

[[noreturn]] void ThrowArchiveError(const std::string& archivePath, const char* reason) {
    throw EBackupArchiveError("Cannot write the zip archive \"" + archivePath + "\": " + reason);
}

// Leaves the file at the path as it was.
[[noreturn]] void Abandon(zip_t* archive, const std::string& archivePath) {
    const std::string reason = zip_error_strerror(zip_get_error(archive));
    zip_discard(archive);
    ThrowArchiveError(archivePath, reason.c_str());
}

// The bytes are read when the archive is closed; the member outlives that.
void AddMember(zip_t* archive, const std::string& archivePath, const ArchiveMember& member) {
    zip_source_t* source = zip_source_buffer(archive, member.bytes.data(), member.bytes.size(), 0);
    if (source == nullptr)
        Abandon(archive, archivePath);
    const zip_int64_t index =
        zip_file_add(archive, member.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        Abandon(archive, archivePath);
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) < 0)
        Abandon(archive, archivePath);
}

} // namespace

void WriteBackupArchive(const std::string& archivePath, const std::vector<ArchiveMember>& members) {
    int code = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        ThrowArchiveError(archivePath, reason.c_str());
    }
    for (const ArchiveMember& member : members)
        AddMember(archive, archivePath, member);
    // Written to a temporary file and renamed over the old archive.
    if (zip_close(archive) < 0)
        Abandon(archive, archivePath);
}
