#include "upload/package_unpack.h"

#include "support/ascii_case.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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

std::string ErrorText(int error) {
    return std::generic_category().message(error);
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
// Otherwise why not.
std::optional<std::string> WriteEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t declared,
                                      const fs::path& target, ExtractionUndo& undo) {
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry)
        return std::string("it cannot be read (") + zip_strerror(archive) + ")";
    // Never through a link that someone left at the target's place.
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return "it cannot be written (" + ErrorText(errno) + ")";
    undo.Wrote(target);
    std::array<char, 65536> buffer;
    zip_uint64_t written = 0;
    std::optional<std::string> why;
    for (;;) {
        // One byte more than declared shows an entry that runs on.
        const zip_uint64_t wanted = std::min<zip_uint64_t>(buffer.size(), declared - written + 1);
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), wanted);
        if (got < 0)
            why = std::string("it cannot be read (") + zip_file_strerror(entry.get()) + ")";
        else if (got == 0 && written != declared)
            why = "it holds less than its declared size";
        if (got <= 0)
            break;
        if (zip_uint64_t(got) > declared - written) {
            why = "it holds more than its declared size";
            break;
        }
        if (::write(fd, buffer.data(), static_cast<size_t>(got)) != got) {
            why = "it cannot be written (" + ErrorText(errno) + ")";
            break;
        }
        written += zip_uint64_t(got);
    }
    if (::close(fd) != 0 && !why)
        why = "it cannot be written (" + ErrorText(errno) + ")";
    return why;
}

// The log shows at most this much of a package's texts: a read-me of any size must neither be
// held whole in memory nor laid out whole in the window, where every line takes far more than
// its bytes.
constexpr std::size_t kShownTextBytes = 1024 * 1024;
constexpr std::size_t kShownTextLines = 20000;

struct FileStart {
    std::string bytes;
    std::uintmax_t size = 0; // of the whole file
};

// Up to `limit` bytes from the start of a regular file; nothing for anything else.
std::optional<FileStart> ReadFileStart(const fs::path& file, std::size_t limit) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<FileStart> start;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        start.emplace();
        start->size = static_cast<std::uintmax_t>(status.st_size);
        start->bytes.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(limit, start->size)));
        std::size_t got = 0;
        while (got < start->bytes.size()) {
            const ssize_t n = ::read(fd, start->bytes.data() + got, start->bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                start.reset();
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (start)
            start->bytes.resize(got);
    }
    ::close(fd);
    return start;
}

// The lines of the package's texts, as far as the log's share goes.
class TextCollector {
public:
    explicit TextCollector(std::vector<std::string>& lines) : lines_(lines) {}

    // The file's lines after `heading`, in place of all lines so far when `replace` is set; false
    // when it is no regular file that can be read.
    bool Add(const fs::path& file, bool replace, const std::vector<std::string>& heading = {}) {
        const bool full = used_ >= kShownTextBytes || lines_.size() >= kShownTextLines;
        std::optional<FileStart> start = ReadFileStart(file, replace ? kShownTextBytes
                                                             : full  ? 0
                                                                     : kShownTextBytes - used_);
        if (!start)
            return false;
        if (replace) {
            lines_.clear();
            used_ = 0;
        } else if (full) {
            ++leftOut_;
            return true;
        }
        for (const std::string& line : heading)
            Push(line);
        const std::string& bytes = start->bytes;
        // Of a file read in part, only the lines that end within what was read.
        std::size_t end = bytes.size();
        if (const auto lastEnd = bytes.find_last_of("\r\n");
            end < start->size && lastEnd != std::string::npos)
            end = lastEnd + 1;
        // Lines end in CR LF, LF or CR.
        std::size_t at = 0;
        while (at < end && lines_.size() < kShownTextLines) {
            const std::size_t stop = std::min(bytes.find_first_of("\r\n", at), end);
            Push(bytes.substr(at, stop - at));
            at = stop;
            if (at < end && bytes[at] == '\r' && at + 1 < end && bytes[at + 1] == '\n')
                ++at;
            if (at < end)
                ++at;
        }
        if (at < start->size) {
            Push("[The rest of " + file.filename().string() +
                 " is left out: " + std::to_string(at) + " of its " + std::to_string(start->size) +
                 " bytes are shown.]");
            // What was left of the share is less than the line that did not fit.
            used_ = kShownTextBytes;
        }
        return true;
    }

    // A line for the texts that found no room at all.
    void Finish() {
        if (leftOut_ > 0)
            Push("[" + std::to_string(leftOut_) + " more text file" +
                 (leftOut_ > 1 ? "s are" : " is") + " left out.]");
    }

private:
    void Push(std::string line) {
        used_ += line.size() + 1;
        lines_.push_back(std::move(line));
    }

    std::vector<std::string>& lines_;
    std::size_t used_ = 0;
    int leftOut_ = 0;
};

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

bool ExtractArchive(const std::string& archivePath, const std::string& folder, std::string* why) {
    const auto fail = [why](const std::string& reason) {
        if (why != nullptr)
            *why = reason;
        return false;
    };
    int openError = 0;
    ZipArchive archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &openError));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return fail("it cannot be opened as a zip archive (" + text + ")");
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        return fail("its list of entries cannot be read");

    struct Entry {
        zip_uint64_t index;
        std::string name;
        std::vector<std::string> steps;
        bool folderOnly;
        zip_uint64_t size;
    };
    std::vector<Entry> entries;
    std::vector<zip_uint64_t> sizes;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* name = zip_get_name(archive.get(), i, ZIP_FL_ENC_RAW);
        if (name == nullptr)
            return fail("entry " + std::to_string(i + 1) + " has no name that can be read");
        if (IsSymlinkEntry(archive.get(), i))
            return fail("the entry \"" + std::string(name) + "\" is a symbolic link");
        std::optional<std::vector<std::string>> steps = SafeSteps(name);
        if (!steps)
            return fail("the entry \"" + std::string(name) +
                        "\" would land outside the unpack folder");
        const std::optional<zip_uint64_t> size = DeclaredSize(archive.get(), i);
        if (!size)
            return fail("the entry \"" + std::string(name) + "\" does not tell its size");
        const bool folderOnly = IsSeparator(std::string(name).back()) || steps->empty();
        entries.push_back({i, name, std::move(*steps), folderOnly, *size});
        if (!folderOnly)
            sizes.push_back(*size);
    }
    if (!FitsIntoFreeSpace(folder, sizes))
        return fail("its files do not fit into the free space of " + folder);

    ExtractionUndo undo;
    for (const Entry& entry : entries) {
        fs::path target(folder);
        for (const std::string& step : entry.steps)
            target /= step;
        if (!undo.MakeFolders(entry.folderOnly ? target : target.parent_path()))
            return fail("the folder of the entry \"" + entry.name + "\" cannot be made");
        if (entry.folderOnly)
            continue;
        if (const auto problem = WriteEntry(archive.get(), entry.index, entry.size, target, undo))
            return fail("the entry \"" + entry.name + "\" cannot be unpacked: " + *problem);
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
    TextCollector collect(texts.Lines);
    const auto take = [&](const std::optional<fs::path>& file, bool replace) {
        if (file && collect.Add(*file, replace))
            texts.DetailsButton = texts.TextShown = true;
    };
    const std::optional<fs::path> readme = FileNamed(base, "readme.txt");
    const std::optional<fs::path> citajma = FileNamed(base, "citajma.txt");
    take(readme, true);
    take(FileNamed(base, "readme2.txt"), true);
    take(citajma, false);

    // Named on Windows, where NOTES.TXT is a text as well.
    std::vector<fs::path> others;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
        if (AsciiEndsWithNoCase(entry.path().filename().string(), ".txt") &&
            entry.path() != readme && entry.path() != citajma)
            others.push_back(entry.path());
    }
    std::sort(others.begin(), others.end());
    for (const fs::path& file : others) {
        if (collect.Add(file, false, {"", kFrame, file.filename().string(), kFrame}))
            texts.TextShown = true;
    }
    collect.Finish();
    return texts;
}
