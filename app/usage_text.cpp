/*
 * Builds the command-line help: a heading from the version record, then one line for each entry of
 * kOptions laid out by FormatOptionLine, and a closing prompt. IsHelpRequest decides from the
 * first argument whether the help is asked for.
 */
#include "app/usage_text.h"

#include "support/exe_version.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {

struct OptionLine {
    const char* option;
    const char* name;
    const char* range;
    const char* note;
};

constexpr std::array<OptionLine, 9> kOptions{{
    {"-dev", "(DEVICE_TYPE)", "0..1", "0-RS,1-SG"},
    {"-com", "(COM_PORT_NUMB)", "0..255", ""},
    {"-o", "(COM_PORT_OPEN)", "0..1", "0-closed,1-open"},
    {"-b", "(BAUD_RATE)", "300..115200", "300,600,1200,2400,4800,9600,19200,38400,57600,115200"},
    {"-dat", "(DATA_BITS)", "4..8", ""},
    {"-p", "(PARITY)", "0..4", "0-None,1-Odd,2-Even,3-Mark,4-Space"},
    {"-s", "(STOP_BITS)", "0..2", "0-1,1-1.5,2-2"},
    {"-max", "(MAX_COM_PORT)", "0..255", "(0-no_scan, 32-default)"},
    {"-fw", "(FIRMWARE)", "\"path\"", "(use double quotes if spaces are present)"},
}};

// Every range ends in this column (1-based).
constexpr std::size_t kRangeEndColumn = 36;

// The option is padded to column 7 and the name follows it; the range is then right-aligned to end
// in column 36. For "-dev", 7 + 13 = 20 characters and the range "0..1" is 4 long, so the padding
// reaches 32. A range that would pass that column follows the name directly.
std::string FormatOptionLine(const OptionLine& line) {
    std::string text = "  " + std::string(line.option);
    text.resize(2 + 5, ' ');
    text += line.name;
    const std::size_t rangeLength = std::strlen(line.range);
    if (text.size() + rangeLength < kRangeEndColumn)
        text.resize(kRangeEndColumn - rangeLength, ' ');
    text += line.range;
    if (*line.note)
        text += std::string("   ") + line.note;
    return text + "\n";
}

} // namespace

bool IsHelpRequest(const char* firstArgument) {
    if (firstArgument == nullptr)
        return false;
    // A one-character argument such as "-" gives a one-character start and matches none of the
    // four.
    const std::string_view start = std::string_view(firstArgument).substr(0, 2);
    return start == "-h" || start == "/h" || start == "-?" || start == "/?";
}

std::string UsageText(const CExeVersion& version, const std::string& programFileName) {
    std::string text = "\n\n" + version.ProductName() + " " + version.MajorVersion() + "." +
                       version.MinorVersion() + "\n";
    text += version.LegalCopyright() + "\n";
    text += "Usage: " + programFileName + " [<options>...]\n";
    text += "<Options>\n";
    for (const OptionLine& line : kOptions)
        text += FormatOptionLine(line);
    text += "\n";
    text += "Press enter to continue\n";
    return text;
}
