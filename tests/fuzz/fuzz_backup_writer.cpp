// The backup file writer fed names: whatever the names, it writes the header,
// the values of a leading run of names in their order with none lost or
// repeated, and the three closing line ends; a file it cannot create is
// reported and counted as not written.

#include "backup/backup_writer.h"
#include "tests/fuzz/fuzz_check.h"

#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

// Names are the input's lines; sets are separated by form feeds. Values are
// marked with bytes that no name holds, so they can be found again in a file.
std::vector<std::vector<std::string>> SetsFrom(const std::string& input) {
    std::vector<std::vector<std::string>> sets(1);
    std::string name;
    for (char c : input) {
        if (c == '\n' || c == '\f') {
            sets.back().push_back(name);
            name.clear();
            if (c == '\f' && sets.size() < kMaxBackupSets)
                sets.emplace_back();
        } else if (c != '\x01') {
            name += c;
        }
    }
    sets.back().push_back(name);
    return sets;
}

std::string ValueText(std::size_t index) {
    return "\x01" + std::to_string(index) + "\x01";
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // An input that starts with 0x02 makes the first set's folder a missing one.
    const bool firstUnwritable = size > 0 && data[0] == 0x02;
    const auto sets = SetsFrom(std::string(reinterpret_cast<const char*>(data), size));

    DEVICE_FILES files;
    BackupValues values;
    files.SetCount = static_cast<int>(sets.size());
    for (std::size_t s = 0; s < sets.size(); ++s) {
        files.FilePath[s] = folder + "/set" + std::to_string(s) + ".cfg";
        files.HeaderText[s] = "; header " + std::to_string(s);
        files.NameList[s] = sets[s];
        files.NameCount[s] = static_cast<int>(sets[s].size());
        for (std::size_t i = 0; i < sets[s].size(); ++i)
            values[s].push_back(ValueText(i));
    }
    if (firstUnwritable)
        files.FilePath[0] = folder + "/missing/set0.cfg";

    int warnings = 0;
    const BackupFiles result =
        WriteBackupFiles(files, values, [&](const std::string&) { ++warnings; });
    const WrittenSets& written = result.written;

    FuzzCheck(warnings == (firstUnwritable ? 1 : 0), "one warning per file not created");
    static const std::regex valueMark("\x01([0-9]+)\x01");
    for (std::size_t s = 0; s < sets.size(); ++s) {
        if (s == 0 && firstUnwritable) {
            FuzzCheck(!written[s], "a file not created is not counted as written");
            continue;
        }
        FuzzCheck(written[s], "a file created is written");
        const std::string text = ReadAll(files.FilePath[s]);
        FuzzCheck(text == result.text[s], "the file holds the bytes the archive is made from");
        FuzzCheck(text.starts_with(files.HeaderText[s] + "\r\n"), "the header comes first");
        FuzzCheck(text.ends_with("\r\n\r\n\r\n"), "three line ends close the file");
        std::size_t expected = 0;
        for (auto match = std::sregex_iterator(text.begin(), text.end(), valueMark);
             match != std::sregex_iterator(); ++match, ++expected)
            FuzzCheck(std::stoul((*match)[1]) == expected, "values in order, none lost or twice");
        FuzzCheck(expected == sets[s].size() ||
                      text.find("Param error. Non-standard parameter") != std::string::npos,
                  "every value written unless a name cannot be placed");
    }
    return 0;
}
