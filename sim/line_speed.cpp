#include "sim/line_speed.h"

// termios2 carries the rate as a number, which also covers rates without a Bxxx constant.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace {

// Rates with a constant of their own are set with it, so that cfgetospeed() on the other side
// reports them as usual; the rest goes through BOTHER.
tcflag_t rateCode(int baud) {
    static const struct {
        int baud;
        tcflag_t code;
    } codes[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},
                 {150, B150},       {200, B200},       {300, B300},       {600, B600},
                 {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
                 {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                 {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const auto& c : codes)
        if (c.baud == baud)
            return c.code;
    return BOTHER;
}

} // namespace

LineSpeed readLineSpeed(int fd) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return {};
    return {static_cast<int>(t.c_ospeed), (t.c_cflag & CSTOPB) ? 2 : 1};
}

bool setRawLine(int fd, LineSpeed speed) {
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CBAUD | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL | rateCode(speed.baud);
    if (speed.stopBits == 2)
        t.c_cflag |= CSTOPB;
    t.c_ispeed = t.c_ospeed = static_cast<speed_t>(speed.baud);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}
