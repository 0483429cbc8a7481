#include "support/ini_document.h"

#include "support/ascii_case.h"

#include <unordered_map>

namespace {

// A CR that is no part of a line end (a value followed by CR CR LF, a last line ending in CR)
// is trimmed as a blank, as Windows does.
constexpr std::string_view Blanks = " \t\r";
// Windows editors start UTF-8 files with it.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
    const auto begin = text.find_first_not_of(Blanks);
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(Blanks) - begin + 1);
}

// Names are compared by their lower-case form.
void LowerInto(std::string& lowered, std::string_view name) {
    lowered.assign(name);
    for (char& c : lowered)
        c = AsciiLower(c);
}

std::string Lower(std::string_view name) {
    std::string lowered;
    LowerInto(lowered, name);
    return lowered;
}

std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::string_view Body(std::string_view text) {
    return text.starts_with(ByteOrderMark) ? text.substr(ByteOrderMark.size()) : text;
}

struct Line {
    std::string_view Bytes; // without the line end
    std::string_view End;   // "\r\n", "\n", or empty on a last line without one
    std::size_t Start = 0;  // offset of Bytes in the walked text
};

// Calls take(line) for each line until it returns false. A CR without LF is part of the line.
template <typename Take> void ForEachLine(std::string_view text, Take take) {
    for (std::size_t start = 0; start < text.size();) {
        const auto newline = text.find('\n', start);
        if (newline == std::string_view::npos) {
            take(Line{text.substr(start), {}, start});
            return;
        }
        const bool crlf = newline > start && text[newline - 1] == '\r';
        const auto contentEnd = crlf ? newline - 1 : newline;
        if (!take(Line{text.substr(start, contentEnd - start), crlf ? "\r\n" : "\n", start}))
            return;
        start = newline + 1;
    }
}

// Added lines end as the file's first line does.
std::string_view LineEndStyle(std::string_view text) {
    const auto newline = text.find('\n');
    return newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n"
                                                                                         : "\n";
}

enum class LineKind { Other, Section, Entry };
struct LineView {
    LineKind Kind = LineKind::Other;
    std::string_view Name; // section or key name as written, trimmed
};

LineView Classify(std::string_view bytes) {
    const std::string_view content = Trim(bytes);
    // Without its closing bracket a line is no section header.
    if (const auto close = content.find(']'); content.starts_with('[') && close != content.npos)
        return {LineKind::Section, Trim(content.substr(1, close - 1))};
    const auto equals = content.find('=');
    if (equals == std::string_view::npos || content.starts_with(';'))
        return {};
    const std::string_view name = Trim(content.substr(0, equals));
    return name.empty() ? LineView{} : LineView{LineKind::Entry, name};
}

std::string ValueOf(std::string_view entry) {
    const std::string_view value = Unquoted(Trim(entry.substr(entry.find('=') + 1)));
    return std::string(value.substr(0, value.find('\0')));
}

// The asked keys of one section by lower-case name, each with the places that asked for it.
struct WantedSection {
    std::unordered_map<std::string, std::vector<std::size_t>> Keys;
    bool Passed = false;
};

std::vector<std::optional<std::string>> ValuesIn(std::string_view text,
                                                 std::span<const IniKey> keys) {
    std::unordered_map<std::string, WantedSection> wanted;
    for (std::size_t i = 0; i < keys.size(); ++i)
        wanted[Lower(keys[i].Section)].Keys[Lower(keys[i].Key)].push_back(i);

    std::vector<std::optional<std::string>> values(keys.size());
    std::size_t sectionsLeft = wanted.size();
    WantedSection* current = nullptr;
    std::string lowered;
    ForEachLine(Body(text), [&](const Line& line) {
        const LineView view = Classify(line.Bytes);
        if (view.Kind == LineKind::Section) {
            current = nullptr;
            LowerInto(lowered, view.Name);
            const auto section = wanted.find(lowered);
            if (section != wanted.end() && !section->second.Passed) {
                section->second.Passed = true;
                current = &section->second;
                --sectionsLeft;
            }
        } else if (current && view.Kind == LineKind::Entry) {
            LowerInto(lowered, view.Name);
            const auto key = current->Keys.find(lowered);
            if (key != current->Keys.end()) {
                const std::string value = ValueOf(line.Bytes);
                for (std::size_t i : key->second)
                    values[i] = value;
                current->Keys.erase(key);
            }
        }
        return current != nullptr || sectionsLeft > 0;
    });
    return values;
}

// The keys to write into one section, in the order they were first written.
struct PendingSection {
    struct Key {
        std::string Name; // as first written; a key found in the file keeps its own spelling
        std::string Value;
        bool Written = false;
    };
    std::string Name;
    std::vector<Key> Keys;
    std::unordered_map<std::string, std::size_t> KeyIndex;
    bool Seen = false;
};

class PendingWrites {
public:
    explicit PendingWrites(std::span<const IniEntry> entries) {
        for (const IniEntry& entry : entries) {
            const auto [section, addedSection] =
                FSectionIndex.try_emplace(Lower(entry.Section), FSections.size());
            if (addedSection)
                FSections.push_back({std::string(entry.Section), {}, {}, false});
            PendingSection& pending = FSections[section->second];
            const std::string_view value =
                entry.Value.substr(0, entry.Value.find_first_of(std::string_view("\r\n\0", 3)));
            const auto [key, addedKey] =
                pending.KeyIndex.try_emplace(Lower(entry.Key), pending.Keys.size());
            if (addedKey)
                pending.Keys.push_back({std::string(entry.Key), std::string(value), false});
            else
                pending.Keys[key->second].Value = value;
            FBytes += entry.Section.size() + entry.Key.size() + value.size() + 8;
        }
    }

    // The section's writes when this is the first section of its name in the file.
    PendingSection* Enter(std::string_view name) {
        LowerInto(FLowered, name);
        const auto section = FSectionIndex.find(FLowered);
        if (section == FSectionIndex.end() || FSections[section->second].Seen)
            return nullptr;
        FSections[section->second].Seen = true;
        return &FSections[section->second];
    }

    PendingSection::Key* Find(PendingSection& section, std::string_view key) {
        LowerInto(FLowered, key);
        const auto found = section.KeyIndex.find(FLowered);
        if (found == section.KeyIndex.end() || section.Keys[found->second].Written)
            return nullptr;
        return &section.Keys[found->second];
    }

    std::vector<PendingSection>& Sections() { return FSections; }
    std::size_t Bytes() const { return FBytes; }

private:
    std::vector<PendingSection> FSections;
    std::unordered_map<std::string, std::size_t> FSectionIndex;
    std::string FLowered;
    std::size_t FBytes = 0;
};

// Copies the text line by line into a new one with the writes applied.
class Rewriter {
public:
    Rewriter(std::string_view text, PendingWrites& writes)
        : FBody(Body(text)), FLineEnd(LineEndStyle(FBody)), FWrites(writes) {
        FOut.reserve(text.size() + writes.Bytes());
        FOut.append(text.substr(0, text.size() - FBody.size()));
    }

    std::string Run() {
        ForEachLine(FBody, [this](const Line& line) {
            Take(line);
            return true;
        });
        FinishSection(FBody.size());
        for (PendingSection& section : FWrites.Sections()) {
            if (section.Seen)
                continue;
            std::string header = "[";
            header.append(section.Name).append("]");
            AddLine(header);
            for (PendingSection::Key& key : section.Keys)
                AddLine(key.Name + "=" + key.Value);
        }
        return std::move(FOut);
    }

private:
    void Take(const Line& line) {
        const LineView view = Classify(line.Bytes);
        if (view.Kind == LineKind::Section) {
            FinishSection(line.Start);
            FCurrent = FWrites.Enter(view.Name);
            Copy(line.Bytes, line.End);
            return;
        }
        if (!FCurrent) {
            Copy(line.Bytes, line.End);
            return;
        }
        // Blank lines at the end of a section stay after the keys added to it.
        if (Trim(line.Bytes).empty()) {
            if (FHeldFrom == std::string_view::npos)
                FHeldFrom = line.Start;
            return;
        }
        ReleaseHeld(line.Start);
        PendingSection::Key* key =
            view.Kind == LineKind::Entry ? FWrites.Find(*FCurrent, view.Name) : nullptr;
        if (!key) {
            Copy(line.Bytes, line.End);
            return;
        }
        key->Written = true;
        std::string rewritten(view.Name);
        rewritten.append("=").append(key->Value);
        Copy(rewritten, line.End);
    }

    void FinishSection(std::size_t upTo) {
        if (FCurrent) {
            for (PendingSection::Key& key : FCurrent->Keys) {
                if (!key.Written)
                    AddLine(key.Name + "=" + key.Value);
                key.Written = true;
            }
        }
        ReleaseHeld(upTo);
        FCurrent = nullptr;
    }

    void ReleaseHeld(std::size_t upTo) {
        if (FHeldFrom == std::string_view::npos)
            return;
        const std::string_view held = FBody.substr(FHeldFrom, upTo - FHeldFrom);
        FOut.append(held);
        FOpenLine = !held.ends_with('\n');
        FHeldFrom = std::string_view::npos;
    }

    void Copy(std::string_view bytes, std::string_view end) {
        FOut.append(bytes).append(end);
        FOpenLine = end.empty();
    }

    void AddLine(std::string_view bytes) {
        // A bare LF after an open last line ending in CR would turn that CR into a line end.
        if (FOpenLine)
            FOut.append(FOut.ends_with('\r') ? std::string_view("\r\n") : FLineEnd);
        Copy(bytes, FLineEnd);
    }

    std::string_view FBody;
    std::string_view FLineEnd;
    PendingWrites& FWrites;
    std::string FOut;
    PendingSection* FCurrent = nullptr;
    std::size_t FHeldFrom = std::string_view::npos; // start of blank lines not yet copied
    bool FOpenLine = false;                         // the last line copied has no line end
};

} // namespace

std::vector<std::optional<std::string>> IniDocument::Values(std::span<const IniKey> keys) const {
    return ValuesIn(FText, keys);
}

std::optional<std::string> IniDocument::Value(std::string_view section,
                                              std::string_view key) const {
    return Lookup(FText, section, key);
}

std::optional<std::string> IniDocument::Lookup(std::string_view text, std::string_view section,
                                               std::string_view key) {
    const IniKey wanted{section, key};
    return ValuesIn(text, std::span(&wanted, 1)).front();
}

void IniDocument::SetValues(std::span<const IniEntry> entries) {
    PendingWrites writes(entries);
    FText = Rewriter(FText, writes).Run();
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    const IniEntry entry{section, key, value};
    SetValues(std::span(&entry, 1));
}
