// The command-line parser fed arbitrary arguments: only the conversion error
// escapes it, and every option it accepts carries a value the window can use.

#include "app/command_line.h"
#include "serial/port_choice_names.h"
#include "tests/fuzz/fuzz_check.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Arguments are the input's NUL-separated runs, as argv would hold them.
std::vector<std::string> ArgumentsFrom(const std::uint8_t* data, std::size_t size) {
    // The program name fills argv[0], as on a real command line. Splitting stops once 16 entries
    // exist, and then the run in progress is added. For example, "a\0b" gives {"quorlink", "a",
    // "b"}.
    std::vector<std::string> arguments{"quorlink"};
    std::string argument;
    for (std::size_t i = 0; i < size && arguments.size() < 16; ++i) {
        if (data[i] == 0) {
            arguments.push_back(argument);
            argument.clear();
        } else {
            argument += static_cast<char>(data[i]);
        }
    }
    // The last run has no NUL after it and is added here, so an empty input still gives one empty
    // argument.
    arguments.push_back(argument);
    return arguments;
}

bool IsBaudRate(int rate) {
    for (int known : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        if (rate == known)
            return true;
    return false;
}

// Each option kind has its own accepted range. Firmware has no numeric value to check here.
void CheckOption(const CommandLineOption& option) {
    switch (option.kind) {
    case CommandLineOption::Device:
    case CommandLineOption::Open:
        FuzzCheck(option.value == 0 || option.value == 1, "a yes-or-no option gives 0 or 1");
        break;
    case CommandLineOption::BaudRate:
        FuzzCheck(IsBaudRate(option.value), "-b gives a rate of the list");
        break;
    case CommandLineOption::DataBits:
    case CommandLineOption::Parity:
        FuzzCheck(option.value >= 0 && option.value <= 4, "-dat and -p give a code 0..4");
        break;
    case CommandLineOption::StopBits:
        FuzzCheck(option.value >= 0 && option.value <= 2, "-s gives a code 0..2");
        break;
    case CommandLineOption::Firmware:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = ArgumentsFrom(data, size);
    std::vector<const char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    // The argv pointers stay valid because arguments outlives the call and is not changed after
    // the pointers are taken.
    const std::vector<std::string> tokens = ExaminedTokens(int(argv.size()), argv.data());
    FuzzCheck(tokens.size() <= std::size_t(kExaminedTokens), "nine tokens at most");

    for (const std::string& token : tokens) {
        // Each token is tried both as a port-scan option and as a window option, each in its own
        // try. A conversion error from the first still lets the second run.
        try {
            if (const auto scan = ParsePortScanOption(token)) {
                if (scan->kind == PortScanOption::MaxPortNumb)
                    FuzzCheck(scan->value >= 1 && scan->value <= 255, "-max gives 1..255");
                if (scan->kind == PortScanOption::Port) {
                    // The scanned port name is mapped back through PortNumberOf, and the result
                    // must fall in 0..256.
                    const int port = PortNumberOf(QString::fromLocal8Bit(scan->portName));
                    FuzzCheck(port >= 0 && port <= 256, "-com gives no port or one of the table");
                }
            }
        } catch (const ECommandLineError&) {
        }
        try {
            if (const auto option = ParseOption(token))
                CheckOption(*option);
        } catch (const ECommandLineError&) {
        }
    }
    // The positional form is judged on all the tokens together, after the checks on each token.
    // When it applies, it must name one of two devices and no firmware path.
    if (const auto positional = ParsePositionalForm(tokens)) {
        FuzzCheck(positional->device == 0 || positional->device == 1, "SIG or REF");
        FuzzCheck(NamedFirmwarePath(tokens).empty(), "the positional form starts no upload");
    }
    return 0;
}
