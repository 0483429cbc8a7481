/*
 * Writes a zip archive at a path from a list of entries, replacing any file already there, and
 * returns false on the first failure. Each entry is added from its in-memory bytes, then given
 * Store or Deflate, and link entries get a Unix file type in their external attributes.
 */
#include "zip_fixture.h"

#include <QFile>

#include <zip.h>

#include <sys/stat.h>

bool WriteZip(const QString& path, const QList<ZipEntry>& entries) {
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        return false;
    for (const ZipEntry& entry : entries) {
        // With flag 0 libzip neither copies nor frees the buffer, so entry.Content must stay alive
        // until zip_close writes it.
        zip_source_t* source = zip_source_buffer(archive, entry.Content.constData(),
                                                 zip_uint64_t(entry.Content.size()), 0);
        const zip_int64_t index =
            zip_file_add(archive, entry.Name.constData(), source, ZIP_FL_ENC_RAW);
        // A failed add leaves the source ours to free, and zip_discard drops the half-built
        // archive.
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        const zip_int32_t method = entry.Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        if (zip_set_file_compression(archive, zip_uint64_t(index), method, 0) != 0) {
            zip_discard(archive);
            return false;
        }
        // Unix mode bits sit in the high 16 bits: S_IFLNK with 0777 marks a link.
        if (entry.Symlink)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    return zip_close(archive) == 0;
}
