#pragma once
// Number texts of the settings file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Decimal, or hexadecimal after "$" or after "0x"/"0X" with at least one digit; an optional sign
// first. Nothing for any other text or a value that does not fit 32 bits (hexadecimal up to
// FFFFFFFF, taken as the two's complement).
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

// Printed as C's "%G" does in the "C" locale (six significant digits), whatever the user's locale.
template <typename Float> std::string FormatIniFloat(Float value);

// The number at the start of text, as C's "%G" scan takes it; nothing when there is none.
template <typename Float> std::optional<Float> ParseIniFloat(std::string_view text);
