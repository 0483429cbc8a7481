#pragma once
// Reads one named section out of an ELF file (32- or 64-bit, in the host's byte order).

#include <optional>
#include <string>

// The section's bytes; nothing when the file cannot be read, is no ELF file of the host's byte
// order, has no such section, or any offset or size in it points outside the file.
std::optional<std::string> ReadElfSection(const std::string& path, const std::string& name);
