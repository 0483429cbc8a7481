#include "serial/identification_text.h"

#include "support/ascii_case.h"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace {

// The digits of a version answer that are read as its number.
constexpr std::size_t kVersionDigits = 4;

// Plain decimal notation only: strtod would also take hexadecimal, "inf" and "nan".
bool DecimalCharacters(const std::string& text) {
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '+' && c != '-' &&
            c != 'e' && c != 'E')
            return false;
    }
    return true;
}

} // namespace

const char* DeviceTypeText(DeviceType kind) {
    return kind == SG ? "Signal Generator" : "Reference Standard";
}

std::optional<DeviceType> DeviceTypeOfIdentification(const std::string& line) {
    if (AsciiStartsWithNoCase(line, "ref"))
        return RS;
    if (AsciiStartsWithNoCase(line, "sig"))
        return SG;
    return std::nullopt;
}

double FirmwareVersionNumber(const std::string& answer) {
    std::string text = answer.substr(0, kVersionDigits);
    if (const auto comma = text.find(','); comma != std::string::npos)
        text[comma] = '.';
    // Blanks around the number are allowed, none inside it.
    const auto first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first);
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.empty() || !DecimalCharacters(text))
        return kUnknownFirmwareVersion;

    // The instrument writes a point (or a comma, made a point above); the locale
    // reads its own separator, so the point becomes that one.
    const char* separator = std::localeconv()->decimal_point;
    std::string local;
    for (const char c : text) {
        if (c == '.')
            local += separator;
        else
            local += c;
    }
    char* end = nullptr;
    const double value = std::strtod(local.c_str(), &end);
    if (end != local.c_str() + local.size() || !std::isfinite(value))
        return kUnknownFirmwareVersion;
    return value;
}
