/*
 * Converts the serial component's line setting codes to numbers and texts, checks settings before
 * use and applies them to a port. BaudRateCode searches through BaudRateValue, so both go by one
 * list of rates. The text functions index their name tables by code with no range check of their
 * own; UnsupportedSetting is the check that keeps codes in range.
 */
#include "serial/line_settings.h"

int BaudRateValue(TVaBaudrate rate) {
    switch (rate) {
    case br300:
        return 300;
    case br600:
        return 600;
    case br1200:
        return 1200;
    case br2400:
        return 2400;
    case br4800:
        return 4800;
    case br9600:
        return 9600;
    case br14400:
        return 14400;
    case br19200:
        return 19200;
    case br38400:
        return 38400;
    case br57600:
        return 57600;
    case br115200:
        return 115200;
    }
    // Reached for a code outside the listed ones; this 0 is what UnsupportedSetting tests for.
    return 0;
}

// Reverse lookup by linear search: 9600 gives br9600, and a rate not in the list, such as 56000,
// gives nothing.
std::optional<TVaBaudrate> BaudRateCode(int value) {
    for (TVaBaudrate rate : {br300, br600, br1200, br2400, br4800, br9600, br14400, br19200,
                             br38400, br57600, br115200}) {
        if (BaudRateValue(rate) == value)
            return rate;
    }
    return std::nullopt;
}

std::string UnsupportedSetting(const LineSettings& settings) {
    if (BaudRateValue(settings.baudrate) == 0)
        return "baud rate code " + std::to_string(settings.baudrate) + " is not supported";
    if (settings.databits < db5 || settings.databits > db8)
        return std::to_string(settings.databits + 4) + " data bits are not supported";
    if (settings.parity > paSpace)
        return "parity code " + std::to_string(settings.parity) + " is not supported";
    if (settings.stopbits > sb2)
        return "stop bits code " + std::to_string(settings.stopbits) + " is not supported";
    return {};
}

namespace {

const char* const kParityNames[] = {"no", "odd", "even", "mark", "space"};
const char* const kStopBitsNames[] = {"1 stop bit", "1.5 stop bits", "2 stop bits"};

} // namespace

std::string BaudRateText(int rate) {
    return std::to_string(rate) + " baud";
}

std::string DataBitsText(TVaDatabits bits) {
    return std::to_string(bits + 4) + " data bits";
}

std::string ParityText(TVaParity parity) {
    return std::string(kParityNames[parity]) + " parity";
}

std::string StopBitsText(TVaStopbits bits) {
    return kStopBitsNames[bits];
}

std::string ChangedSettingsText(const LineSettings& from, const LineSettings& to) {
    // With nothing changed every part is listed, so the text is not empty. Otherwise only the
    // parts that differ are listed, in the order rate, data bits, parity, stop bits: a rate change
    // from 9600 to 115200 alone gives "115200 baud".
    const bool all = from.baudrate == to.baudrate && from.databits == to.databits &&
                     from.parity == to.parity && from.stopbits == to.stopbits;
    std::string text;
    const auto add = [&text](const std::string& part) {
        text += (text.empty() ? "" : ", ") + part;
    };
    if (all || from.baudrate != to.baudrate)
        add(BaudRateText(BaudRateValue(to.baudrate)));
    if (all || from.databits != to.databits)
        add(DataBitsText(to.databits));
    if (all || from.parity != to.parity)
        add(ParityText(to.parity));
    if (all || from.stopbits != to.stopbits)
        add(StopBitsText(to.stopbits));
    return text;
}

// Sets the four parts one after another on the component; nothing is checked here.
void SetLine(TVaComm& comm, const LineSettings& line) {
    comm.SetBaudrate(line.baudrate);
    comm.SetDatabits(line.databits);
    comm.SetParity(line.parity);
    comm.SetStopbits(line.stopbits);
}
