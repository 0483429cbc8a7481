#pragma once
// The version record that the build embeds into each executable (cmake/VersionRecord.cmake):
// a fixed part with the numeric versions and flags, then key/value strings.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Name of the ELF section that holds the record.
inline constexpr char VersionRecordSection[] = ".qlversion";

struct VersionFixedInfo {
    std::uint32_t FileVersionMS = 0; // major << 16 | minor
    std::uint32_t FileVersionLS = 0; // release << 16 | build
    std::uint32_t ProductVersionMS = 0;
    std::uint32_t ProductVersionLS = 0;
    std::uint32_t FlagsMask = 0;
    std::uint32_t Flags = 0; // bit 0: debug build
};

struct VersionRecord {
    VersionFixedInfo Fixed;
    std::vector<std::pair<std::string, std::string>> Strings;
};

// Nothing when the bytes are no complete record.
std::optional<VersionRecord> ParseVersionRecord(const std::string& bytes);

// The record embedded in the ELF file at path; the running executable for an empty path.
std::optional<VersionRecord> ReadVersionRecord(const std::string& path);
