/*
 * Converts settings-file number texts: ParseIniInteger reads a sign, a "$" or "0x" prefix and
 * unsigned digits, then checks the range and folds the sign in; the float pair prints through
 * to_chars and reads through from_chars, neither depending on the locale.
 */
#include "support/ini_number.h"

#include "support/ascii_case.h"

#include <cctype>
#include <charconv>
#include <limits>

std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with('$')) {
        text.remove_prefix(1);
        base = 16;
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // Decimal allows 2147483647, or 2147483648 with a minus, which 0u - magnitude turns into
    // INT32_MIN; hexadecimal allows up to FFFFFFFF, so "$FFFFFFFF" gives -1.
    const std::uint32_t limit =
        base == 16 ? std::numeric_limits<std::uint32_t>::max()
                   : std::uint32_t(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
    if (magnitude > limit)
        return std::nullopt;
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

template <typename Float> std::string FormatIniFloat(Float value) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    // to_chars writes lower case; upper-casing gives "%G" forms such as 1.23457E+06 for 1234567.
    return AsciiUpper(std::string_view(text, result.ptr));
}

template <typename Float> std::optional<Float> ParseIniFloat(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    // from_chars takes no "+"; the sign is still a sign for "%G".
    if (text.starts_with('+') && !text.substr(1).starts_with('-'))
        text.remove_prefix(1);
    Float value{};
    // end is not checked, so trailing text is ignored: "2.5 px" gives 2.5.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    return value;
}

// The templates are defined only here, so these three are the only float types callers can link.
template std::string FormatIniFloat<float>(float);
template std::string FormatIniFloat<double>(double);
template std::string FormatIniFloat<long double>(long double);
template std::optional<float> ParseIniFloat<float>(std::string_view);
template std::optional<double> ParseIniFloat<double>(std::string_view);
template std::optional<long double> ParseIniFloat<long double>(std::string_view);
