#include "support/ini_document.h"

#include <algorithm>

namespace {

constexpr std::string_view Blanks = " \t";

std::string_view Trim(std::string_view text) {
    const auto begin = text.find_first_not_of(Blanks);
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(Blanks) - begin + 1);
}

bool SameName(std::string_view a, std::string_view b) {
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Calls take(bytes, end) for each line until it returns false; end is "\r\n", "\n", or empty on
// a last line without one. A CR without LF is part of the line.
template <typename Take> void SplitLines(std::string_view text, Take take) {
    for (std::size_t start = 0; start < text.size();) {
        const auto newline = text.find('\n', start);
        if (newline == std::string_view::npos) {
            take(text.substr(start), std::string_view());
            return;
        }
        const bool crlf = newline > start && text[newline - 1] == '\r';
        const auto contentEnd = crlf ? newline - 1 : newline;
        if (!take(text.substr(start, contentEnd - start), crlf ? "\r\n" : "\n"))
            return;
        start = newline + 1;
    }
}

} // namespace

IniDocument::IniDocument(std::string_view text) {
    bool endStyleKnown = false;
    SplitLines(text, [&](std::string_view bytes, std::string_view end) {
        FLines.push_back(ParseLine(std::string(bytes), std::string(end)));
        if (!endStyleKnown && !end.empty()) {
            FLineEnd = end;
            endStyleKnown = true;
        }
        return true;
    });
}

IniDocument::LineView IniDocument::Classify(std::string_view bytes) {
    const std::string_view content = Trim(bytes);
    if (content.starts_with('['))
        return {LineKind::Section, Trim(content.substr(1, content.find(']') - 1))};
    const auto equals = content.find('=');
    if (equals == std::string_view::npos || content.starts_with(';'))
        return {};
    const std::string_view name = Trim(content.substr(0, equals));
    return name.empty() ? LineView{} : LineView{LineKind::Entry, name};
}

std::string IniDocument::ValueOf(std::string_view entry) {
    const std::string_view value = Unquoted(Trim(entry.substr(entry.find('=') + 1)));
    return std::string(value.substr(0, value.find('\0')));
}

IniDocument::Line IniDocument::ParseLine(std::string bytes, std::string end) {
    const LineView view = Classify(bytes);
    Line line;
    line.Kind = view.Kind;
    line.Name = view.Name;
    line.Bytes = std::move(bytes);
    line.End = std::move(end);
    return line;
}

std::optional<std::string> IniDocument::Lookup(std::string_view text, std::string_view section,
                                               std::string_view key) {
    bool inSection = false;
    std::optional<std::string> value;
    SplitLines(text, [&](std::string_view bytes, std::string_view) {
        const LineView line = Classify(bytes);
        if (line.Kind == LineKind::Section) {
            // Only the first section of that name counts.
            if (inSection)
                return false;
            inSection = SameName(line.Name, section);
        } else if (inSection && line.Kind == LineKind::Entry && SameName(line.Name, key)) {
            value = ValueOf(bytes);
            return false;
        }
        return true;
    });
    return value;
}

std::optional<std::size_t> IniDocument::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        if (FLines[i].Kind == LineKind::Section && SameName(FLines[i].Name, section))
            return i;
    }
    return std::nullopt;
}

std::size_t IniDocument::SectionEnd(std::size_t header) const {
    std::size_t end = header + 1;
    while (end < FLines.size() && FLines[end].Kind != LineKind::Section)
        ++end;
    return end;
}

std::optional<std::size_t> IniDocument::FindEntry(std::string_view section,
                                                  std::string_view key) const {
    const auto header = FindSection(section);
    if (!header)
        return std::nullopt;
    const std::size_t end = SectionEnd(*header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        if (FLines[i].Kind == LineKind::Entry && SameName(FLines[i].Name, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::Value(std::string_view section,
                                              std::string_view key) const {
    const auto entry = FindEntry(section, key);
    if (!entry)
        return std::nullopt;
    return ValueOf(FLines[*entry].Bytes);
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    value = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
    if (const auto entry = FindEntry(section, key)) {
        Line& line = FLines[*entry];
        line.Bytes = line.Name + "=" + std::string(value);
        return;
    }
    const std::string entryText = std::string(key) + "=" + std::string(value);
    if (const auto header = FindSection(section)) {
        // After the section's last non-blank line, so blank lines before the next section stay
        // there.
        std::size_t at = SectionEnd(*header);
        while (at > *header + 1 && Trim(FLines[at - 1].Bytes).empty())
            --at;
        InsertLine(at, entryText);
        return;
    }
    std::string headerText = "[";
    headerText.append(section).append("]");
    InsertLine(FLines.size(), std::move(headerText));
    InsertLine(FLines.size(), entryText);
}

void IniDocument::InsertLine(std::size_t at, std::string bytes) {
    if (at > 0 && FLines[at - 1].End.empty())
        FLines[at - 1].End = FLineEnd;
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(at),
                  ParseLine(std::move(bytes), FLineEnd));
}

std::string IniDocument::Text() const {
    std::string text;
    for (const Line& line : FLines)
        text.append(line.Bytes).append(line.End);
    return text;
}
