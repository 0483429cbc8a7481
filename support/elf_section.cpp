/*
 * Finds a named section in an ELF file while reading only bounded pieces of it. ReadElfSection
 * checks the magic bytes and that the data encoding is the host's, then picks the 32- or 64-bit
 * header types for FindSection. FindSection reads the file header, the section header table and
 * the section-name table, and returns the bytes of the first section whose name matches. Every
 * read goes through BoundedFile::Read, and Decode copies raw bytes into host structs with memcpy,
 * so a foreign byte order is refused rather than swapped.
 */
#include "support/elf_section.h"

#include <elf.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

// Every read is checked against the file's size, so a truncated or hostile file only ever gives
// "no section", never a read outside the file or an allocation larger than the file.
class BoundedFile {
public:
    explicit BoundedFile(const std::string& path) : FStream(path, std::ios::binary) {
        if (FStream && FStream.seekg(0, std::ios::end)) {
            const std::streamoff end = FStream.tellg();
            // When the file cannot be opened or sized, FSize stays 0 and any read of one or more
            // bytes is refused.
            FSize = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        }
    }

    std::optional<std::string> Read(std::uint64_t offset, std::uint64_t size) {
        // Written as a subtraction so that offset plus size cannot wrap: offset 100 with size 2^64
        // - 50 would wrap to 49 and pass.
        if (offset > FSize || size > FSize - offset)
            return std::nullopt;
        std::string bytes(size, '\0');
        // Clears eof or fail left by an earlier read, without which the seek would fail.
        FStream.clear();
        if (!FStream.seekg(static_cast<std::streamoff>(offset)) ||
            !FStream.read(bytes.data(), static_cast<std::streamsize>(size)))
            return std::nullopt;
        return bytes;
    }

private:
    std::ifstream FStream;
    std::uint64_t FSize = 0;
};

// The caller must supply offset + sizeof(T) bytes; every call here decodes from a buffer read with
// exactly that room.
template <typename T> T Decode(const std::string& bytes, std::size_t offset = 0) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <typename Ehdr, typename Shdr>
std::optional<std::string> FindSection(BoundedFile& file, const std::string& name) {
    const auto headerBytes = file.Read(0, sizeof(Ehdr));
    if (!headerBytes)
        return std::nullopt;
    const auto header = Decode<Ehdr>(*headerBytes);
    // Entries are stepped by sizeof(Shdr), so any other entry size would misread the table.
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(Shdr))
        return std::nullopt;

    // With many sections the real count and string-table index live in section 0.
    const auto first = file.Read(header.e_shoff, sizeof(Shdr));
    if (!first)
        return std::nullopt;
    const auto section0 = Decode<Shdr>(*first);
    // A zero e_shnum or an e_shstrndx of SHN_XINDEX sends the count or the name-table index to
    // section 0's sh_size or sh_link.
    const std::uint64_t count = header.e_shnum != 0 ? header.e_shnum : section0.sh_size;
    const std::uint64_t namesIndex =
        header.e_shstrndx != SHN_XINDEX ? header.e_shstrndx : section0.sh_link;
    // The last test keeps count * sizeof(Shdr) from wrapping; too large a count is then refused by
    // Read against the file size.
    if (count == 0 || namesIndex >= count || count > UINT64_MAX / sizeof(Shdr))
        return std::nullopt;

    const auto table = file.Read(header.e_shoff, count * sizeof(Shdr));
    if (!table)
        return std::nullopt;
    const auto namesSection = Decode<Shdr>(*table, namesIndex * sizeof(Shdr));
    const auto names = file.Read(namesSection.sh_offset, namesSection.sh_size);
    if (!names)
        return std::nullopt;

    for (std::uint64_t i = 0; i < count; ++i) {
        const auto section = Decode<Shdr>(*table, i * sizeof(Shdr));
        // SHT_NOBITS sections hold no bytes in the file, and a name offset past the table cannot
        // be looked up.
        if (section.sh_type == SHT_NOBITS || section.sh_name >= names->size())
            continue;
        const auto end = names->find('\0', section.sh_name);
        // The name must end with a NUL inside the table, and compare matches only at equal length,
        // so ".text" does not match ".text.foo".
        if (end != std::string::npos &&
            names->compare(section.sh_name, end - section.sh_name, name) == 0)
            return file.Read(section.sh_offset, section.sh_size);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> ReadElfSection(const std::string& path, const std::string& name) {
    BoundedFile file(path);
    const auto ident = file.Read(0, EI_NIDENT);
    if (!ident || std::memcmp(ident->data(), ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    const int hostOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if ((*ident)[EI_DATA] != hostOrder)
        return std::nullopt;
    switch ((*ident)[EI_CLASS]) {
    case ELFCLASS64:
        return FindSection<Elf64_Ehdr, Elf64_Shdr>(file, name);
    case ELFCLASS32:
        return FindSection<Elf32_Ehdr, Elf32_Shdr>(file, name);
    default:
        return std::nullopt;
    }
}
