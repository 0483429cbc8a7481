/*
 * Writes a backup's zip archive. ArchiveBuffer builds it in a libzip buffer source in memory, one
 * member at a time, and its Close reads the finished bytes back. WriteBackupArchive then hands
 * those bytes to ReplaceFile. Members must be added before Close, and Close is called once. Every
 * libzip or file failure ends in EBackupArchiveError, naming the path and the reason.
 */
#include "backup/backup_archive.h"

#include "support/file_io.h"

#include <zip.h>

#include <cstdio>
#include <system_error>

namespace {

[[noreturn]] void ThrowArchiveError(const std::string& archivePath, const std::string& reason) {
    throw EBackupArchiveError("Cannot write the zip archive \"" + archivePath + "\": " + reason);
}

// The archive is made in memory; the bytes are read from the buffer once it is closed.
class ArchiveBuffer {
public:
    explicit ArchiveBuffer(const std::string& archivePath) : FPath(archivePath) {
        zip_error_init(&FError);
        FBuffer = zip_source_buffer_create(nullptr, 0, 0, &FError);
        if (FBuffer == nullptr)
            Fail(&FError);
        // Kept beyond the archive's close, which would otherwise free it.
        zip_source_keep(FBuffer);
        // ZIP_TRUNCATE starts an empty archive in the buffer, and the close writes the archive
        // into it.
        FArchive = zip_open_from_source(FBuffer, ZIP_TRUNCATE, &FError);
        if (FArchive == nullptr)
            Fail(&FError);
    }
    ~ArchiveBuffer() {
        if (FArchive != nullptr)
            zip_discard(FArchive);
        if (FBuffer != nullptr)
            zip_source_free(FBuffer);
        zip_error_fini(&FError);
    }
    ArchiveBuffer(const ArchiveBuffer&) = delete;
    ArchiveBuffer& operator=(const ArchiveBuffer&) = delete;

    // The member's bytes are read when the archive is closed; the member outlives that.
    void Add(const ArchiveMember& member) {
        // With a last argument of 0, libzip neither copies nor frees member.bytes.
        zip_source_t* source =
            zip_source_buffer(FArchive, member.bytes.data(), member.bytes.size(), 0);
        if (source == nullptr)
            Fail(zip_get_error(FArchive));
        // ZIP_FL_OVERWRITE lets a later member of the same name replace an earlier one instead of
        // failing.
        const zip_int64_t index = zip_file_add(FArchive, member.name.c_str(), source,
                                               ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
        if (index < 0) {
            // A source that zip_file_add rejected still belongs to the caller, so it is freed
            // here.
            zip_source_free(source);
            Fail(zip_get_error(FArchive));
        }
        if (zip_set_file_compression(FArchive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     0) < 0)
            Fail(zip_get_error(FArchive));
    }

    std::string Close() {
        if (zip_close(FArchive) < 0)
            Fail(zip_get_error(FArchive));
        // Cleared only after a successful close, so the destructor discards the archive only when
        // closing failed.
        FArchive = nullptr;
        // The buffer, kept alive by zip_source_keep, now holds the whole archive and is read back
        // from its start in 64 KiB chunks.
        if (zip_source_open(FBuffer) < 0)
            Fail(zip_source_error(FBuffer));
        std::string bytes;
        char chunk[65536];
        zip_int64_t got = 0;
        while ((got = zip_source_read(FBuffer, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, static_cast<std::size_t>(got));
        zip_source_close(FBuffer);
        // A read result of zero ends the loop as the end of the bytes; a negative one ends it as
        // an error.
        if (got < 0)
            Fail(zip_source_error(FBuffer));
        return bytes;
    }

private:
    [[noreturn]] void Fail(zip_error_t* error) {
        ThrowArchiveError(FPath, zip_error_strerror(error));
    }

    const std::string FPath;
    zip_error_t FError;
    zip_source_t* FBuffer = nullptr;
    zip_t* FArchive = nullptr;
};

} // namespace

void WriteBackupArchive(const std::string& archivePath, const std::vector<ArchiveMember>& members) {
    std::string bytes;
    {
        // The block frees the in-memory archive before the file is written.
        ArchiveBuffer archive(archivePath);
        for (const ArchiveMember& member : members)
            archive.Add(member);
        bytes = archive.Close();
    }
    try {
        ReplaceFile(archivePath, bytes, ReplaceTarget::RegularFileOnly);
    } catch (const std::system_error& failure) {
        // A failed replacement is reported with the system's message for its error code.
        ThrowArchiveError(archivePath, failure.code().message());
    }
}
