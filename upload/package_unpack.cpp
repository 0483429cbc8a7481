#include "upload/package_unpack.h"

#include "support/file_io.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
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

bool WriteEntry(zip_t* archive, zip_uint64_t index, const fs::path& target) {
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        return false;
    // Never through a link that someone left at the target's place.
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::array<char, 65536> buffer;
    bool ok = true;
    for (;;) {
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (::write(fd, buffer.data(), static_cast<size_t>(got)) != got) {
            ok = false;
            break;
        }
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

std::optional<std::vector<std::string>> LinesOf(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    const std::optional<std::string> text = ReadWholeFile(file.string());
    if (!text)
        return std::nullopt;
    return SplitLines(*text);
}

} // namespace

std::string UnpackFolderName(const std::string& portText, int portNumber) {
    if (portNumber >= 1 && portNumber <= 9)
        return portText.substr(0, 3) + "0" + std::to_string(portNumber);
    return portText;
}

void DeleteFilesIn(const std::string& folder) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (!entry.is_directory(ignored))
            fs::remove(entry.path(), ignored);
    }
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
    };
    std::vector<Entry> entries;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* name = zip_get_name(archive.get(), i, ZIP_FL_ENC_RAW);
        if (name == nullptr || IsSymlinkEntry(archive.get(), i))
            return false;
        std::optional<std::vector<std::string>> steps = SafeSteps(name);
        if (!steps)
            return false;
        const std::string text(name);
        entries.push_back({i, std::move(*steps), IsSeparator(text.back())});
    }

    for (const Entry& entry : entries) {
        fs::path target(folder);
        for (const std::string& step : entry.steps)
            target /= step;
        std::error_code error;
        if (entry.folderOnly || entry.steps.empty()) {
            fs::create_directories(target, error);
            if (error)
                return false;
            continue;
        }
        fs::create_directories(target.parent_path(), error);
        if (error || !WriteEntry(archive.get(), entry.index, target))
            return false;
    }
    return true;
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
    take(LinesOf(base / "readme.txt"), true);
    take(LinesOf(base / "readme2.txt"), true);
    take(LinesOf(base / "citajma.txt"), false);

    std::vector<fs::path> others;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".txt") && name != "readme.txt" && name != "citajma.txt")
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
