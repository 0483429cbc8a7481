#include "upload/package_unpack.h"

#include "support/ascii_case.h"
#include "support/file_io.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const std::string kFrame(51, '#');

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Entries written on Windows may separate folders with a backslash.
bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The entry's folders and file name, or nothing when the name would leave the unpack folder.
std::optional<std::vector<std::string>> SafeSteps(const std::string& name) {
    if (name.empty() || IsSeparator(name.front()) || (name.size() > 1 && name[1] == ':'))
        return std::nullopt;
    std::vector<std::string> steps;
    std::string step;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !IsSeparator(name[i])) {
            step += name[i];
            continue;
        }
        if (step == "..")
            return std::nullopt;
        if (!step.empty() && step != ".")
            steps.push_back(step);
        step.clear();
    }
    return steps;
}

bool IsSymlinkEntry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return true;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// What one extraction made, taken away again unless the whole archive arrived: a package
// that failed halfway must not leave a run.exe that looks like a good one.
class ExtractionUndo {
public:
    ~ExtractionUndo() {
        if (kept_)
            return;
        std::error_code ignored;
        for (const fs::path& file : files_)
            fs::remove(file, ignored);
        // Innermost first; a folder that holds anything else stays.
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder)
            fs::remove(*folder, ignored);
    }
    // Creates the missing folders of path one by one, so that each is known.
    bool MakeFolders(const fs::path& path) {
        fs::path step;
        for (const fs::path& part : path) {
            step /= part;
            std::error_code error;
            if (fs::is_directory(step, error))
                continue;
            if (!fs::create_directory(step, error))
                return false;
            folders_.push_back(step);
        }
        return true;
    }
    void Wrote(const fs::path& file) { files_.push_back(file); }
    void Keep() { kept_ = true; }

private:
    std::vector<fs::path> files_;
    std::vector<fs::path> folders_;
    bool kept_ = false;
};

// The entry's size as its directory states it; nothing when the archive does not say.
std::optional<zip_uint64_t> DeclaredSize(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
        return std::nullopt;
    return stat.size;
}

// Whether files of these sizes, each taking whole blocks, fit into the folder's file system.
bool FitsIntoFreeSpace(const std::string& folder, const std::vector<zip_uint64_t>& sizes) {
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) != 0 || space.f_frsize == 0)
        return false;
    const zip_uint64_t block = space.f_frsize;
    const zip_uint64_t free = zip_uint64_t(space.f_bavail) * block;
    zip_uint64_t needed = 0;
    for (const zip_uint64_t size : sizes) {
        const zip_uint64_t blocks = size / block + (size % block != 0 ? 1 : 0);
        if (blocks > (free - needed) / block)
            return false;
        needed += blocks * block;
    }
    return true;
}

// Exactly the declared number of bytes, or false: a stream that ends early or runs on past
// the declared size (a bomb) fails, and never more than the declared size is written.
bool WriteEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t declared, const fs::path& target,
                ExtractionUndo& undo) {
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        return false;
    // Never through a link that someone left at the target's place.
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    undo.Wrote(target);
    std::array<char, 65536> buffer;
    zip_uint64_t written = 0;
    bool ok = true;
    for (;;) {
        // One byte more than declared shows an entry that runs on.
        const zip_uint64_t wanted = std::min<zip_uint64_t>(buffer.size(), declared - written + 1);
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), wanted);
        if (got <= 0) {
            ok = got == 0 && written == declared;
            break;
        }
        if (zip_uint64_t(got) > declared - written ||
            ::write(fd, buffer.data(), static_cast<size_t>(got)) != got) {
            ok = false;
            break;
        }
        written += zip_uint64_t(got);
    }
    return ::close(fd) == 0 && ok;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lines.push_back(std::move(line));
        line.clear();
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

std::optional<std::vector<std::string>> LinesOf(const std::optional<fs::path>& file) {
    std::error_code error;
    if (!file || !fs::is_regular_file(*file, error))
        return std::nullopt;
    const std::optional<std::string> text = ReadWholeFile(file->string());
    if (!text)
        return std::nullopt;
    return SplitLines(*text);
}

// The file of that name in the folder; without one, the first file in name order whose name
// differs only in ASCII case, since packages are made on Windows, where RUN.EXE is run.exe.
std::optional<fs::path> FileNamed(const fs::path& folder, std::string_view name) {
    std::error_code error;
    const fs::path exact = folder / name;
    if (fs::is_regular_file(exact, error))
        return exact;
    std::optional<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (AsciiEqualNoCase(entry.path().filename().string(), name) &&
            entry.is_regular_file(ignored) && (!found || entry.path() < *found))
            found = entry.path();
    }
    return found;
}

} // namespace

std::string UnpackFolderName(const std::string& portText, int portNumber) {
    if (portNumber >= 1 && portNumber <= 9)
        return portText.substr(0, 3) + "0" + std::to_string(portNumber);
    return portText;
}

bool ExtractArchive(const std::string& archivePath, const std::string& folder) {
    int openError = 0;
    ZipArchive archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &openError));
    if (!archive)
        return false;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        return false;

    struct Entry {
        zip_uint64_t index;
        std::vector<std::string> steps;
        bool folderOnly;
        zip_uint64_t size;
    };
    std::vector<Entry> entries;
    std::vector<zip_uint64_t> sizes;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* name = zip_get_name(archive.get(), i, ZIP_FL_ENC_RAW);
        if (name == nullptr || IsSymlinkEntry(archive.get(), i))
            return false;
        std::optional<std::vector<std::string>> steps = SafeSteps(name);
        const std::optional<zip_uint64_t> size = DeclaredSize(archive.get(), i);
        if (!steps || !size)
            return false;
        const bool folderOnly = IsSeparator(std::string(name).back()) || steps->empty();
        entries.push_back({i, std::move(*steps), folderOnly, *size});
        if (!folderOnly)
            sizes.push_back(*size);
    }
    if (!FitsIntoFreeSpace(folder, sizes))
        return false;

    ExtractionUndo undo;
    for (const Entry& entry : entries) {
        fs::path target(folder);
        for (const std::string& step : entry.steps)
            target /= step;
        if (!undo.MakeFolders(entry.folderOnly ? target : target.parent_path()))
            return false;
        if (!entry.folderOnly && !WriteEntry(archive.get(), entry.index, entry.size, target, undo))
            return false;
    }
    undo.Keep();
    return true;
}

std::string ImageIn(const std::string& folder) {
    const fs::path image = fs::path(folder) / "run.exe";
    const std::optional<fs::path> found = FileNamed(folder, "run.exe");
    if (!found)
        return {};
    // The loader is sent the name it has always been sent; a folder called run.exe stays.
    std::error_code error;
    if (*found != image)
        fs::rename(*found, image, error);
    return error ? std::string() : image.string();
}

PackageTexts ReadPackageTexts(const std::string& folder) {
    const fs::path base(folder);
    PackageTexts texts;
    const auto take = [&texts](const std::optional<std::vector<std::string>>& lines, bool replace) {
        if (!lines)
            return;
        if (replace)
            texts.Lines.clear();
        texts.Lines.insert(texts.Lines.end(), lines->begin(), lines->end());
        texts.DetailsButton = texts.TextShown = true;
    };
    const std::optional<fs::path> readme = FileNamed(base, "readme.txt");
    const std::optional<fs::path> citajma = FileNamed(base, "citajma.txt");
    take(LinesOf(readme), true);
    take(LinesOf(FileNamed(base, "readme2.txt")), true);
    take(LinesOf(citajma), false);

    std::vector<fs::path> others;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
        if (entry.path().filename().string().ends_with(".txt") && entry.path() != readme &&
            entry.path() != citajma)
            others.push_back(entry.path());
    }
    std::sort(others.begin(), others.end());
    for (const fs::path& file : others) {
        const std::optional<std::vector<std::string>> lines = LinesOf(file);
        if (!lines)
            continue;
        texts.Lines.insert(texts.Lines.end(), {"", kFrame, file.filename().string(), kFrame});
        texts.Lines.insert(texts.Lines.end(), lines->begin(), lines->end());
        texts.TextShown = true;
    }
    return texts;
}
