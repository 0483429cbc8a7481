/*
 * Reads the strings and the fixed fields of the version record and formats them for display. Each
 * CExeVersion accessor goes through QueryVersionString, which calls ReadVersionRecord again on
 * every call and returns the first string of that key, cut to MaxStringLength characters and
 * trimmed. Major, minor and release are cut out of the FileVersion string, while ShortVersionText
 * uses the numeric fixed fields instead.
 */
#include "support/exe_version.h"

#include <cstdio>

namespace {

// The platform's version strings came back in a buffer of 260 characters.
constexpr std::size_t MaxStringLength = 259;

std::string Trimmed(const std::string& text) {
    // Every byte up to the space is blank, control characters and NUL included; the unsigned cast
    // keeps bytes from 0x80 up.
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Field number n (1-based) of text cut at its dots; runs of dots count as one and leading dots
// are skipped.
std::string DotField(const std::string& text, int n) {
    // "1..2.3" gives "2" for field 2 and "3" for field 3; a field past the last gives an empty
    // string.
    std::size_t start = text.find_first_not_of('.');
    for (int field = 1; start != std::string::npos; ++field) {
        const std::size_t end = text.find('.', start);
        if (field == n)
            return text.substr(start, end - start);
        start = text.find_first_not_of('.', end);
    }
    return {};
}

} // namespace

CExeVersion::CExeVersion(std::string path) : FPath(std::move(path)) {}

std::string CExeVersion::FileVersion() const {
    return QueryVersionString("FileVersion");
}
std::string CExeVersion::LegalCopyright() const {
    return QueryVersionString("LegalCopyright");
}
std::string CExeVersion::ProductName() const {
    return QueryVersionString("ProductName");
}

std::string CExeVersion::MajorVersion() const {
    const std::string version = FileVersion();
    // Unlike DotField, a version without a dot such as "7" gives an empty major, and a leading dot
    // gives an empty one too.
    const std::size_t dot = version.find('.');
    return dot == std::string::npos ? std::string() : version.substr(0, dot);
}

std::string CExeVersion::MinorVersion() const {
    return DotField(FileVersion(), 2);
}
std::string CExeVersion::ReleaseVersion() const {
    return DotField(FileVersion(), 3);
}

std::string CExeVersion::QueryVersionString(const std::string& key) const {
    const auto record = ReadVersionRecord(FPath);
    if (!record)
        return {};
    // The first entry with exactly that key, case included, wins.
    for (const auto& [name, value] : record->Strings) {
        if (name == key)
            return Trimmed(value.substr(0, MaxStringLength));
    }
    return {};
}

std::optional<VersionFixedInfo> ReadFixedVersionInfo(const std::string& path) {
    const auto record = ReadVersionRecord(path);
    if (!record)
        return std::nullopt;
    return record->Fixed;
}

std::string FormatShortVersionText(unsigned major, unsigned minor, unsigned release, bool debug) {
    char text[64];
    // %.2u pads to at least two digits and never cuts: major 2 with minor 12 gives "Ver. 2.12".
    if (debug && release != 0)
        std::snprintf(text, sizeof text, "Ver. %u.%.2u.%.2u", major, minor, release);
    else
        std::snprintf(text, sizeof text, "Ver. %u.%.2u", major, minor);
    return text;
}

std::string ShortVersionText() {
    const auto fixed = ReadFixedVersionInfo();
    if (!fixed)
        return {};
    // Bit 0 counts as debug only when it is also set in FlagsMask.
    const bool debug = (fixed->Flags & fixed->FlagsMask & 1u) != 0;
    // Major and minor are the high and low 16 bits of FileVersionMS, release the high 16 bits of
    // FileVersionLS: FileVersionMS 0x00010005 gives 1 and 5.
    return FormatShortVersionText(fixed->FileVersionMS >> 16, fixed->FileVersionMS & 0xFFFFu,
                                  fixed->FileVersionLS >> 16, debug);
}
