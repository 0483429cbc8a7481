#pragma once
// The text of an INI file as lines: "[section]" headers and "key=value" entries. Section and key
// names match without regard to case. Changing a value rewrites that one line; every other byte
// of the text stays as it was.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IniDocument {
public:
    explicit IniDocument(std::string_view text = {});

    // The value of the first such key in the first such section, blanks around it and one pair
    // of enclosing quotes removed, cut at a NUL byte; nothing when absent.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

    // Rewrites the key's line, or adds the key after the last entry of its section, or adds the
    // section at the end. The value is cut at its first line break or NUL byte, which could
    // otherwise plant further keys.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);

    std::string Text() const;

    // Value() on text, without building a document: for single reads of a large file.
    static std::optional<std::string> Lookup(std::string_view text, std::string_view section,
                                             std::string_view key);

private:
    enum class LineKind { Other, Section, Entry };
    struct LineView {
        LineKind Kind = LineKind::Other;
        std::string_view Name;
    };
    struct Line {
        std::string Bytes; // without the line end
        std::string End;   // "\r\n", "\n", or empty on a last line without one
        LineKind Kind = LineKind::Other;
        std::string Name; // section or key name as written, trimmed
    };

    static LineView Classify(std::string_view bytes);
    static std::string ValueOf(std::string_view entry);
    static Line ParseLine(std::string bytes, std::string end);
    std::optional<std::size_t> FindSection(std::string_view section) const;
    std::size_t SectionEnd(std::size_t header) const;
    std::optional<std::size_t> FindEntry(std::string_view section, std::string_view key) const;
    void InsertLine(std::size_t at, std::string bytes);

    std::vector<Line> FLines;
    std::string FLineEnd = "\n"; // for added lines: the style of the file's first line end
};
