#include "serial/line_termios.h"

namespace {

tcflag_t CharacterSize(TVaDatabits bits) {
    switch (bits) {
    case db5:
        return CS5;
    case db6:
        return CS6;
    case db7:
        return CS7;
    default:
        return CS8;
    }
}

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
    return B0;
}

void ComposeLineTermios(termios& tio, const LineSettings& settings) {
    cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | CharacterSize(settings.databits) | ParityFlags(settings.parity);
    // A UART sends 1.5 stop bits for CSTOPB only at 5 data bits; at other sizes
    // the 1.5 setting goes out as 2 stop bits.
    if (settings.stopbits != sb1)
        tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = PosixSpeed(settings.baudrate);
    if (speed != B0) {
        // A separate input rate left from a termios2 rate (14400) would stay in
        // force: with no input rate of its own the line takes the output rate.
        tio.c_cflag &= ~CIBAUD;
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
    }
}
