#include "backup/backup_writer.h"

#include "support/text_routines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr char kLineEnd[] = "\r\n";

// A name split into its parts, underscores of its base kept as "^".
struct SplitName {
    std::vector<std::string> parts;
    bool protectedBase = false;
};

SplitName Split(const std::string& name) {
    SplitName split;
    std::string text = name;
    split.protectedBase = SwapSeparator(text, '_', '^');
    Tokenize(text, "_", split.parts);
    return split;
}

std::string BaseText(const SplitName& split) {
    std::string base = split.parts.front();
    if (split.protectedBase)
        SwapSeparator(base, '^', '_');
    return base;
}

// Created or truncated; a symbolic link at the path (planted in a shared folder) is refused
// instead of followed.
std::FILE* OpenForWriting(const std::string& path) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr)
        ::close(fd);
    return file;
}

class BackupFile {
public:
    explicit BackupFile(const std::string& path) : path_(path), file_(OpenForWriting(path)) {}
    bool IsOpen() const { return file_ != nullptr; }
    void Line(const std::string& text = {}) {
        std::fwrite(text.data(), 1, text.size(), file_.get());
        std::fwrite(kLineEnd, 1, 2, file_.get());
    }
    // True when every byte reached the file. A file that did not get them all (a full disk) is
    // removed, so that no part of a backup lies there as if it were one.
    bool Close() {
        struct stat status {};
        const bool regular = ::fstat(fileno(file_.get()), &status) == 0 && S_ISREG(status.st_mode);
        const bool written = std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0;
        const bool closed = std::fclose(file_.release()) == 0 && written;
        if (!closed && regular)
            std::remove(path_.c_str());
        return closed;
    }

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::string path_;
    std::unique_ptr<std::FILE, Closer> file_;
};

// The entries of one set; stops after a name it cannot place.
void WriteEntries(BackupFile& out, const std::vector<std::string>& names, int count,
                  const std::vector<std::string>& values) {
    int b = 0;
    while (b < count) {
        const SplitName name = Split(names[b]);
        // A name of separators only ("", "_") has no parts to place.
        if (name.parts.empty() || name.parts.size() > 3) {
            const std::string& shown = name.parts.empty() ? names[b] : name.parts.front();
            out.Line("Param error. Non-standard parameter \"" + shown + "\"");
            return;
        }
        const std::string& base = name.parts.front();
        if (name.parts.size() == 1) {
            out.Line(BaseText(name));
            out.Line(values[b]);
            out.Line();
            ++b;
        } else if (name.parts.size() == 2) {
            out.Line(BaseText(name));
            int l = b;
            for (; l < count; ++l) {
                const SplitName element = Split(names[l]);
                if (element.parts.empty() || element.parts.front() != base) {
                    out.Line();
                    break;
                }
                out.Line(values[l]);
            }
            b = l;
        } else {
            out.Line(BaseText(name));
            int d = b;
            while (d < count) {
                const SplitName first = Split(names[d]);
                if (first.parts.size() < 2 || first.parts.front() != base) {
                    out.Line();
                    break;
                }
                const std::string row = first.parts[1];
                for (; d < count; ++d) {
                    const SplitName element = Split(names[d]);
                    if (element.parts.size() < 2 || element.parts.front() != base ||
                        element.parts[1] != row)
                        break;
                    out.Line(values[d]);
                }
                if (d < count)
                    out.Line();
            }
            b = d;
        }
    }
}

} // namespace

bool SwapSeparator(std::string& text, char c, char replacement) {
    if (c == replacement)
        return false;
    bool replaced = false;
    for (;;) {
        const auto at = text.find(c);
        if (at == std::string::npos || at + 1 == text.size() ||
            (text[at + 1] >= '0' && text[at + 1] <= '9'))
            return replaced;
        text[at] = replacement;
        replaced = true;
    }
}

WrittenSets WriteBackupFiles(const DEVICE_FILES& files, const BackupValues& values,
                             const std::function<void(const std::string& message)>& warn) {
    WrittenSets written{};
    for (int s = 0; s < files.SetCount; ++s) {
        const std::string& path = files.FilePath[s];
        BackupFile out(path);
        if (!out.IsOpen()) {
            warn("The file \"" + path + "\"cannot be created.");
            continue;
        }
        out.Line(files.HeaderText[s]);
        WriteEntries(out, files.NameList[s], files.NameCount[s], values[s]);
        out.Line();
        out.Line();
        out.Line();
        written[s] = out.Close();
        if (!written[s])
            warn("The file \"" + path + "\" could not be written completely.");
    }
    return written;
}
