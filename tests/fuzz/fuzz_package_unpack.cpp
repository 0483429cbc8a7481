// Package preparation fed archive bytes: whatever the archive holds, unpacking
// writes nothing outside the unpack folder, creates no link, writes no more
// than the archive declares, leaves nothing when it fails, and reading the
// package's texts afterwards never fails.

#include "tests/fuzz/fuzz_check.h"
#include "upload/package_unpack.h"

#include <QTemporaryDir>

#include <zip.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Walks the folder recursively and returns false for any symbolic link, any entry that is neither
// a regular file nor a directory, or any error while iterating. An empty folder gives true.
bool OnlyPlainFilesAndFolders(const fs::path& folder) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            return false;
        // symlink_status reports a link as a link instead of following it, so a link to a regular
        // file still fails the check.
        const fs::file_status status = it->symlink_status(error);
        if (fs::is_symlink(status) || !(fs::is_regular_file(status) || fs::is_directory(status)))
            return false;
    }
    // An error set by the last increment also ends the walk, so it is checked here once more.
    return !error;
}

// Sums the sizes of the regular files anywhere under the folder; an empty folder gives 0.
std::uintmax_t BytesIn(const fs::path& folder) {
    std::uintmax_t total = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error))
            total += it->file_size(error);
    }
    return total;
}

// The sum of the sizes the archive's directory states for its entries.
std::uintmax_t DeclaredBytes(const fs::path& archivePath) {
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, nullptr);
    if (archive == nullptr)
        return 0;
    std::uintmax_t total = 0;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        // An entry whose stat fails or lacks a valid size adds nothing to the total.
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
            total += stat.size;
    }
    // zip_discard closes the read-only archive without writing anything back.
    zip_discard(archive);
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so one scratch directory serves every input of the process. Each run reuses
    // package.zip and COM03 inside it.
    static QTemporaryDir scratch;
    const fs::path outer = scratch.path().toStdString();
    const fs::path archive = outer / "package.zip";
    const fs::path folder = outer / "COM03";
    std::error_code error;
    // Clearing and re-creating the unpack folder gives each input an empty start. Errors land in
    // `error` and are not checked.
    fs::remove_all(folder, error);
    fs::create_directory(folder, error);
    {
        // The inner scope closes the stream, so the bytes are on disk before ExtractArchive opens
        // the file.
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    const bool extracted = ExtractArchive(archive.string(), folder.string());

    std::size_t entries = 0;
    // The scratch directory should hold exactly package.zip and COM03. A third entry means
    // extraction wrote beside the unpack folder.
    for (const fs::directory_entry& entry : fs::directory_iterator(outer, error)) {
        (void)entry;
        ++entries;
    }
    FuzzCheck(entries == 2, "nothing written beside the unpack folder");
    FuzzCheck(OnlyPlainFilesAndFolders(folder), "no links or special files unpacked");
    FuzzCheck(extracted || fs::is_empty(folder, error), "a failed extraction leaves nothing");
    FuzzCheck(BytesIn(folder) <= DeclaredBytes(archive), "no more written than declared");
    // Its result is not used; the check is that reading finishes without a crash or sanitizer
    // report.
    ReadPackageTexts(folder.string());
    return 0;
}
