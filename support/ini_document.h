#pragma once
// The text of an INI file: "[section]" headers and "key=value" entries. Section and key names
// match without regard to case; only the first section of a name and the first entry of a key
// in it count. A leading UTF-8 byte-order mark belongs to no line and is kept.
//
// Every read and every change is one walk over the text, however many keys it takes, so the
// cost stays linear in the size of the file and the memory near it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct IniKey {
    std::string_view Section;
    std::string_view Key;
};

struct IniEntry {
    std::string_view Section;
    std::string_view Key;
    std::string_view Value;
};

class IniDocument {
public:
    explicit IniDocument(std::string text = {}) : FText(std::move(text)) {}

    // The values of the keys, in their order, blanks around each and one pair of enclosing
    // quotes removed, cut at a NUL byte; nothing for a key that is absent.
    std::vector<std::optional<std::string>> Values(std::span<const IniKey> keys) const;
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

    // Writes the entries as one by one in their order: an existing key's line is rewritten and
    // every other byte stays as it was; a missing key goes after the last non-blank line of its
    // section, a missing section at the end. A value is cut at its first line break or NUL byte,
    // which could otherwise plant further keys.
    void SetValues(std::span<const IniEntry> entries);
    void SetValue(std::string_view section, std::string_view key, std::string_view value);

    const std::string& Text() const { return FText; }

    // Value() on text, without taking a copy of it.
    static std::optional<std::string> Lookup(std::string_view text, std::string_view section,
                                             std::string_view key);

private:
    std::string FText;
};
