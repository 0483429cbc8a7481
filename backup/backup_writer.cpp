/*
 * Writes a backup's text files. Each set's file holds a header line, the entries built from the
 * set's constant names and read values, and three closing blank lines, all ending in CRLF. A name
 * splits at its underscores into a base with up to two indexes, and that decides whether its
 * values form a single entry, a list or a table. Each file replaces an older one only through
 * ReplaceFile, and the text of every set is returned, whether it was written or not.
 */
#include "backup/backup_writer.h"

#include "support/file_io.h"
#include "support/text_routines.h"

#include <cerrno>
#include <system_error>
#include <vector>

namespace {

constexpr char kLineEnd[] = "\r\n";

// A name split into its parts, underscores of its base kept as "^".
struct SplitName {
    std::vector<std::string> parts;
    // True when SwapSeparator changed an underscore, so that BaseText turns the "^" back.
    bool protectedBase = false;
};

SplitName Split(const std::string& name) {
    SplitName split;
    std::string text = name;
    // Only underscores before a non-digit are swapped: "Gain_Offset_1_2" becomes
    // "Gain^Offset_1_2", which tokenizes into "Gain^Offset", "1" and "2".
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

enum class FileWrite { Written, NotCreated, Incomplete };

// Only a regular file (or nothing) at the path is replaced, whole and flushed to the disk: a
// symbolic link, a FIFO, a device or a folder there is a file that cannot be created. A file
// that does not get every byte (a full disk) leaves the older one as it was.
FileWrite WriteRegularFile(const std::string& path, const std::string& bytes) {
    try {
        ReplaceFile(path, bytes, ReplaceTarget::RegularFileOnly);
        return FileWrite::Written;
    } catch (const std::system_error& failure) {
        const std::error_code code = failure.code();
        // A full disk, a file too large, an I/O error or an exceeded quota count as an incomplete
        // write; any other error counts as a file not created.
        const bool full = code == std::errc::no_space_on_device ||
                          code == std::errc::file_too_large || code == std::errc::io_error ||
                          code.value() == EDQUOT;
        return full ? FileWrite::Incomplete : FileWrite::NotCreated;
    }
}

class TextLines {
public:
    void Line(const std::string& text = {}) {
        text_ += text;
        text_ += kLineEnd;
    }
    // Moves the text out, so it is called once, after the last line.
    std::string Take() { return std::move(text_); }

private:
    std::string text_;
};

// The entries of one set; stops after a name it cannot place.
void WriteEntries(TextLines& out, const std::vector<std::string>& names, int count,
                  const std::vector<std::string>& values) {
    // values[i] belongs to names[i], and both hold at least count entries. Each branch moves b
    // past at least the current name, because its first pass matches its own base, so the loop
    // ends.
    int b = 0;
    while (b < count) {
        const SplitName name = Split(names[b]);
        // A name of separators only ("", "_") has no parts to place.
        if (name.parts.empty() || name.parts.size() > 3) {
            const std::string& shown = name.parts.empty() ? names[b] : name.parts.front();
            out.Line("Param error. Non-standard parameter \"" + shown + "\"");
            // After this line, the rest of the set is not written.
            return;
        }
        const std::string& base = name.parts.front();
        if (name.parts.size() == 1) {
            out.Line(BaseText(name));
            out.Line(values[b]);
            out.Line();
            ++b;
        } else if (name.parts.size() == 2) {
            // Base and one index: the name is written once, then the values of all following names
            // with the same base, and a blank line when another base comes.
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
            // Base and two indexes: values are grouped by the middle part, with a blank line
            // between groups. "M_1_1", "M_1_2" and "M_2_1" give "M", two values, a blank line and
            // the third value.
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
    // With equal characters, each swap would be found again, so nothing is done.
    if (c == replacement)
        return false;
    bool replaced = false;
    for (;;) {
        const auto at = text.find(c);
        // The scan stops at the first match that ends the text or comes before a digit; later
        // matches stay as they were.
        if (at == std::string::npos || at + 1 == text.size() ||
            (text[at + 1] >= '0' && text[at + 1] <= '9'))
            return replaced;
        text[at] = replacement;
        replaced = true;
    }
}

std::string BackupFileText(const DEVICE_FILES& files, int s,
                           const std::vector<std::string>& values) {
    TextLines out;
    out.Line(files.HeaderText[s]);
    WriteEntries(out, files.NameList[s], files.NameCount[s], values);
    out.Line();
    out.Line();
    out.Line();
    return out.Take();
}

BackupFiles WriteBackupFiles(const DEVICE_FILES& files, const BackupValues& values,
                             const std::function<void(const std::string& message)>& warn) {
    BackupFiles result;
    for (int s = 0; s < files.SetCount; ++s) {
        const std::string& path = files.FilePath[s];
        // The text is kept even when the write fails.
        result.text[s] = BackupFileText(files, s, values[s]);
        switch (WriteRegularFile(path, result.text[s])) {
        case FileWrite::Written:
            result.written[s] = true;
            break;
        case FileWrite::NotCreated:
            warn("The file \"" + path + "\"cannot be created.");
            break;
        case FileWrite::Incomplete:
            warn("The file \"" + path + "\" could not be written completely.");
            break;
        }
    }
    return result;
}
