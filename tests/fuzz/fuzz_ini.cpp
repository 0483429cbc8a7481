// The settings file's reader fed arbitrary text: reading never changes the
// text, the single-key lookup agrees with the document, a value written is read
// back, and writing one key leaves every other key's value as it was.

#include "support/ini_document.h"
#include "support/ini_number.h"
#include "tests/fuzz/fuzz_check.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Names the program could bind: letters, digits and '_' from the input, at
// most 8 of them, never empty.
std::string NameFrom(std::string_view text) {
    std::string name;
    for (char c : text) {
        if (name.size() == 8)
            break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
            name += c;
    }
    return name.empty() ? "K" : name;
}

// The section and key names the text itself uses, so lookups hit real lines.
std::vector<std::pair<std::string, std::string>> NamesIn(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> names;
    std::string section = "S";
    for (std::size_t start = 0; start < text.size() && names.size() < 16;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (line.starts_with('['))
            section = NameFrom(line);
        else if (const auto equals = line.find('='); equals != std::string_view::npos)
            names.emplace_back(section, NameFrom(line.substr(0, equals)));
        start = end + 1;
    }
    names.emplace_back("S", "K");
    return names;
}

// What a stored value reads back as: blanks around it and one pair of quotes go.
std::string ReadBack(std::string value) {
    value = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
    const auto first = value.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value.substr(0, value.find('\0'));
}

bool SameName(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

void CheckNumbers(const std::string& text) {
    if (const auto number = ParseIniInteger(text))
        FuzzCheck(ParseIniInteger(std::to_string(*number)) == number,
                  "an integer read reads the same once written");
    if (const auto number = ParseIniFloat<double>(text); number && *number == *number)
        FuzzCheck(ParseIniFloat<double>(FormatIniFloat(*number)).has_value(),
                  "a float written is read again");
    ParseIniFloat<float>(text);
    ParseIniFloat<long double>(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    IniDocument document(text);
    FuzzCheck(document.Text() == text, "reading keeps every byte");

    const auto names = NamesIn(text);
    for (const auto& [section, key] : names) {
        const auto value = document.Value(section, key);
        FuzzCheck(IniDocument::Lookup(text, section, key) == value,
                  "the single-key lookup agrees with the document");
        if (value)
            CheckNumbers(*value);
    }

    // Write the first name's key with a value cut from the input; all others keep theirs.
    const auto& [section, key] = names.front();
    const std::string written = text.substr(0, std::min<std::size_t>(text.size(), 40));
    std::vector<std::optional<std::string>> before;
    for (const auto& [s, k] : names)
        before.push_back(document.Value(s, k));
    document.SetValue(section, key, written);
    FuzzCheck(document.Value(section, key) == ReadBack(written), "a value written is read back");
    const IniDocument reread(document.Text());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& [s, k] = names[i];
        const bool same = SameName(s, section) && SameName(k, key);
        FuzzCheck(reread.Value(s, k) == (same ? std::optional(ReadBack(written)) : before[i]),
                  "writing one key changes no other");
    }
    return 0;
}
