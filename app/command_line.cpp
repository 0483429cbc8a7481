/*
 * Turns the program's argument strings into typed options. ParseOption and ParsePortScanOption
 * each match one token by its prefix and translate the value, using ToInteger, which throws on a
 * malformed number. ParsePositionalForm recognises the six-token form by its sixth token.
 * NamedFirmwarePath collects a "-fw" path only when that form is absent.
 */
#include "app/command_line.h"

#include "support/ascii_case.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace {

// "-name" or "/name" at the start of the token; the value is what follows.
bool HasOption(const std::string& token, const char* name, std::string& value) {
    // Matching is by case-sensitive prefix. Both spellings have the same length, so dashed.size()
    // cuts the value for either: "/b9600" gives "9600".
    const std::string dashed = std::string("-") + name;
    const std::string slashed = std::string("/") + name;
    if (!token.starts_with(dashed) && !token.starts_with(slashed))
        return false;
    value = token.substr(dashed.size());
    return true;
}

int BaudRateOf(int value) {
    constexpr std::array<int, 9> kTaken{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 115200};
    // Any rate not in the list, 57600 itself included, becomes 57600.
    return std::find(kTaken.begin(), kTaken.end(), value) != kTaken.end() ? value : 57600;
}

} // namespace

std::vector<std::string> ExaminedTokens(int argc, const char* const* argv) {
    std::vector<std::string> tokens;
    // Starts at 1 to skip the program's name, so argv[1] to argv[9] at most are kept.
    for (int i = 1; i < argc && i <= kExaminedTokens; ++i)
        tokens.emplace_back(argv[i]);
    return tokens;
}

int ToInteger(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars does not take a leading '+', so it is skipped. A lone "+", empty text, trailing
    // characters ("12a") and values beyond int all throw.
    if (first != last && *first == '+')
        ++first;
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (first == last || error != std::errc() || end != last)
        throw ECommandLineError("'" + text + "' is not a valid integer value");
    return value;
}

std::optional<CommandLineOption> ParseOption(const std::string& token) {
    std::string value;
    if (HasOption(token, "dev", value))
        return CommandLineOption{CommandLineOption::Device, ToInteger(value.substr(0, 1)) == 1, {}};
    if (HasOption(token, "o", value))
        return CommandLineOption{CommandLineOption::Open, ToInteger(value.substr(0, 1)) == 1, {}};
    if (HasOption(token, "b", value))
        return CommandLineOption{CommandLineOption::BaudRate, BaudRateOf(ToInteger(value)), {}};
    if (HasOption(token, "dat", value)) {
        const int bits = ToInteger(value);
        return CommandLineOption{
            CommandLineOption::DataBits, bits >= 4 && bits <= 7 ? bits - 4 : 4, {}};
    }
    if (HasOption(token, "s", value)) {
        const int code = ToInteger(value);
        return CommandLineOption{
            CommandLineOption::StopBits, code == 1 || code == 2 ? code : 0, {}};
    }
    if (HasOption(token, "p", value)) {
        const int code = ToInteger(value);
        // Parity codes 1 to 4 are kept; any other number gives 0.
        return CommandLineOption{CommandLineOption::Parity, code >= 1 && code <= 4 ? code : 0, {}};
    }
    if (HasOption(token, "fw", value))
        return CommandLineOption{CommandLineOption::Firmware, 0, value};
    return std::nullopt;
}

std::optional<PortScanOption> ParsePortScanOption(const std::string& token) {
    std::string value;
    if (HasOption(token, "max", value)) {
        const int highest = ToInteger(value);
        // "-max0" turns the scan off. A negative value or one above 255 gives 32, so "-max300"
        // gives 32.
        if (highest == 0)
            return PortScanOption{PortScanOption::NoScan, 0, {}};
        return PortScanOption{
            PortScanOption::MaxPortNumb, highest < 0 || highest > 255 ? 32 : highest, {}};
    }
    if (HasOption(token, "com", value))
        return PortScanOption{PortScanOption::Port, 0, AsciiUpper(token.substr(1))};
    return std::nullopt;
}

std::optional<PositionalForm> ParsePositionalForm(const std::vector<std::string>& tokens) {
    // Tokens after the sixth are ignored; with fewer than six, or another sixth token, the option
    // form applies.
    if (tokens.size() < 6)
        return std::nullopt;
    const std::string kind = AsciiUpper(tokens[5]);
    if (kind != "SIG" && kind != "REF")
        return std::nullopt;
    return PositionalForm{tokens[0], tokens[1], tokens[2], tokens[3], tokens[4], kind == "SIG"};
}

std::string NamedFirmwarePath(const std::vector<std::string>& tokens) {
    // In the positional form "-fw" tokens do not count; in the option form each later one
    // overwrites the earlier.
    if (ParsePositionalForm(tokens))
        return {};
    std::string path;
    std::string value;
    for (const std::string& token : tokens) {
        if (HasOption(token, "fw", value))
            path = value;
    }
    return path;
}
