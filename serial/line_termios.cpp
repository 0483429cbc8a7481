/*
 * Translates line settings into a termios record and checks a record read back against them.
 * ComposeLineTermios builds the flags from the size, parity and rate helpers; SettingNotTaken
 * decodes a read-back cflag through DataBitsOf and ParityOf, compares it and both read-back rates
 * with what was asked, and names the first difference. For a pseudo-terminal it first overwrites
 * the size and parity-enable bits with the asked ones, so those always match.
 */
#include "serial/line_termios.h"

#include <cstdlib>

namespace {

tcflag_t CharacterSize(TVaDatabits bits) {
    switch (bits) {
    case db5:
        return CS5;
    case db6:
        return CS6;
    case db7:
        return CS7;
    // db8 and any code outside db5 to db7 end up as CS8.
    default:
        return CS8;
    }
}

// Mark and space use CMSPAR (sticky parity): with PARODD the parity bit is always 1, without it
// always 0.
tcflag_t ParityFlags(TVaParity parity) {
    switch (parity) {
    case paOdd:
        return PARENB | PARODD;
    case paEven:
        return PARENB;
    case paMark:
        return PARENB | CMSPAR | PARODD;
    case paSpace:
        return PARENB | CMSPAR;
    default:
        return 0;
    }
}

TVaDatabits DataBitsOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
    case CS5:
        return db5;
    case CS6:
        return db6;
    case CS7:
        return db7;
    default:
        return db8;
    }
}

// PARENB is tested first, so PARODD or CMSPAR left set without it still reads as paNone.
TVaParity ParityOf(tcflag_t cflag) {
    if ((cflag & PARENB) == 0)
        return paNone;
    if ((cflag & CMSPAR) != 0)
        return (cflag & PARODD) != 0 ? paMark : paSpace;
    return (cflag & PARODD) != 0 ? paOdd : paEven;
}

} // namespace

speed_t PosixSpeed(TVaBaudrate rate) {
    switch (rate) {
    case br300:
        return B300;
    case br600:
        return B600;
    case br1200:
        return B1200;
    case br2400:
        return B2400;
    case br4800:
        return B4800;
    case br9600:
        return B9600;
    case br19200:
        return B19200;
    case br38400:
        return B38400;
    case br57600:
        return B57600;
    case br115200:
        return B115200;
    case br14400:
        break;
    }
    // Reached for br14400 and for any value outside the enum.
    return B0;
}

void ComposeLineTermios(termios& tio, const LineSettings& settings) {
    cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // Every size, parity, stop and RTS/CTS bit is cleared before the new ones are ORed in, so a
    // previous CS7 with PARODD cannot mix into the new format.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | CharacterSize(settings.databits) | ParityFlags(settings.parity);
    // A UART sends 1.5 stop bits for CSTOPB only at 5 data bits; at other sizes
    // the 1.5 setting goes out as 2 stop bits.
    if (settings.stopbits != sb1)
        tio.c_cflag |= CSTOPB;
    // A read returns as soon as one byte is there, with no inter-byte timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = PosixSpeed(settings.baudrate);
    // On B0 the speed fields keep whatever tio already held.
    if (speed != B0) {
        // A separate input rate left from a termios2 rate (14400) would stay in
        // force: with no input rate of its own the line takes the output rate.
        tio.c_cflag &= ~CIBAUD;
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
    }
}

bool RateTaken(int asked, int readBack) {
    // 2 % is asked/50: for 57600 the limit is 1152, so 57553 (off by 47, times 50 = 2350) passes.
    // The long long keeps the difference from overflowing. An asked rate of 0 accepts only 0.
    return std::abs(static_cast<long long>(readBack) - asked) * 50 <= asked;
}

std::string SettingNotTaken(const LineSettings& asked, const LineReadBack& got,
                            bool pseudoTerminal) {
    tcflag_t cflag = got.cflag;
    if (pseudoTerminal) {
        termios wanted{};
        ComposeLineTermios(wanted, asked);
        constexpr tcflag_t forced = CSIZE | PARENB;
        // PARODD, CMSPAR and CSTOPB still come from the device.
        cflag = (cflag & ~forced) | (wanted.c_cflag & forced);
    }
    const auto differs = [](const std::string& asked, const std::string& got) {
        return asked + ": the device reads back " + got;
    };
    const int rate = BaudRateValue(asked.baudrate);
    // Checked in order (output rate, input rate, size, parity, stop bits), and only the first
    // mismatch is returned.
    if (!RateTaken(rate, got.outputRate))
        return differs(BaudRateText(rate), BaudRateText(got.outputRate));
    if (!RateTaken(rate, got.inputRate))
        return differs(BaudRateText(rate), "an input rate of " + BaudRateText(got.inputRate));
    if (DataBitsOf(cflag) != asked.databits)
        return differs(DataBitsText(asked.databits), DataBitsText(DataBitsOf(cflag)));
    if (ParityOf(cflag) != asked.parity)
        return differs(ParityText(asked.parity), ParityText(ParityOf(cflag)));
    // 1.5 stop bits go out as the two-stop-bit flag.
    const bool twoStopBits = (cflag & CSTOPB) != 0;
    // Asked sb1 with CSTOPB set gives "1 stop bit: the device reads back 2 stop bits".
    if (twoStopBits != (asked.stopbits != sb1))
        return differs(StopBitsText(asked.stopbits), StopBitsText(twoStopBits ? sb2 : sb1));
    return {};
}
