#pragma once
// The command line: which tokens are read, what each option means, and the positional form.
// Applying the options to the window is the main window's job; this is the text side of it.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Only the first nine arguments are read.
constexpr int kExaminedTokens = 9;

// A value that must be a decimal integer and is not.
class ECommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments after the program's name, at most the first nine.
std::vector<std::string> ExaminedTokens(int argc, const char* const* argv);

// Optional sign and decimal digits within 32 bits; throws ECommandLineError otherwise.
int ToInteger(const std::string& text);

// What an option of the option form sets, with its value already translated:
// Device 0/1, Open 0/1, BaudRate in bits per second, DataBits/Parity/StopBits as codes.
struct CommandLineOption {
    enum Kind { Device, Open, BaudRate, DataBits, StopBits, Parity, Firmware };
    Kind kind;
    int value = 0;
    std::string path; // Firmware only
};

// The option a token names ("-dev", "-o", "-b", "-dat", "-s", "-p", "-fw", each also with "/");
// nothing for any other token. Throws ECommandLineError for a value that is not an integer.
std::optional<CommandLineOption> ParseOption(const std::string& token);

// "-max" and "-com", read before the port list is built.
struct PortScanOption {
    enum Kind { MaxPortNumb, NoScan, Port };
    Kind kind;
    int value = 0;        // MaxPortNumb
    std::string portName; // Port: the token from its second character, upper-cased ("COM3")
};
// Throws ECommandLineError for a "-max" value that is not an integer.
std::optional<PortScanOption> ParsePortScanOption(const std::string& token);

// "COM3 9600 4 0 0 SIG": the sixth token (any case) SIG or REF chooses this form.
struct PositionalForm {
    std::string portName;
    std::string baudRate, databits, parity, stopBit; // converted when applied
    int device = 0;                                  // 0 REF, 1 SIG
};
std::optional<PositionalForm> ParsePositionalForm(const std::vector<std::string>& tokens);

// The firmware path that the option form's "-fw" tokens leave (the last one counts); empty
// for an interactive run.
std::string NamedFirmwarePath(const std::vector<std::string>& tokens);
