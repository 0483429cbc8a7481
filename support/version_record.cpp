/*
 * Parses the version record from raw bytes: an 8-byte magic, then seven 32-bit words in the
 * machine's byte order (six fixed fields, then the string table's length), then NUL-terminated
 * key/value pairs. ReadVersionRecord takes the bytes from an ELF section and passes them to
 * ParseVersionRecord. A bad header or an oversized table gives nothing; a damaged table only ends
 * the pair list early.
 */
#include "support/version_record.h"

#include "support/elf_section.h"

#include <array>
#include <cstring>

namespace {

constexpr char Magic[8] = {'Q', 'L', 'V', 'E', 'R', '0', '1', '\0'};
constexpr std::size_t WordCount = 7;
// 8 + 7 × 4 = 36 bytes come before the string table.
constexpr std::size_t FixedSize = sizeof Magic + WordCount * sizeof(std::uint32_t);

// The next NUL-terminated text at pos, or nothing when its NUL is missing.
std::optional<std::string> NextText(const std::string& table, std::size_t& pos) {
    const auto end = table.find('\0', pos);
    if (end == std::string::npos)
        return std::nullopt;
    std::string text = table.substr(pos, end - pos);
    pos = end + 1;
    return text;
}

} // namespace

std::optional<VersionRecord> ParseVersionRecord(const std::string& bytes) {
    if (bytes.size() < FixedSize || std::memcmp(bytes.data(), Magic, sizeof Magic) != 0)
        return std::nullopt;
    std::array<std::uint32_t, WordCount> words;
    std::memcpy(words.data(), bytes.data() + sizeof Magic, sizeof words);
    const std::uint32_t stringsSize = words[6];
    // The length is compared with the bytes left rather than added to FixedSize, so a huge length
    // cannot overflow the sum; the subtraction is safe after the size check above.
    if (stringsSize > bytes.size() - FixedSize)
        return std::nullopt;

    VersionRecord record;
    record.Fixed = {words[0], words[1], words[2], words[3], words[4], words[5]};
    const std::string table = bytes.substr(FixedSize, stringsSize);
    std::size_t pos = 0;
    while (pos < table.size()) {
        auto key = NextText(table, pos);
        // An empty key ends the table, so trailing NUL padding yields no pairs.
        if (!key || key->empty())
            break;
        auto value = NextText(table, pos);
        if (!value)
            break;
        record.Strings.emplace_back(std::move(*key), std::move(*value));
    }
    return record;
}

std::optional<VersionRecord> ReadVersionRecord(const std::string& path) {
    const auto bytes = ReadElfSection(path.empty() ? "/proc/self/exe" : path, VersionRecordSection);
    if (!bytes)
        return std::nullopt;
    return ParseVersionRecord(*bytes);
}
