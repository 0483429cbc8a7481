/*
 * Reads and sets a terminal's rates through termios2, which carries each rate as a plain
 * bits-per-second number instead of a speed constant.
 */
#include "serial/tty_custom_baud.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

int SetCustomBaudRate(int fd, int rate) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) < 0)
        return errno;
    // The input speed code sits IBSHIFT bits above the output one, so both are cleared and both
    // set to BOTHER, which makes the driver take c_ispeed and c_ospeed as given.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(rate);
    tio.c_ospeed = static_cast<speed_t>(rate);
    if (ioctl(fd, TCSETS2, &tio) < 0)
        return errno;
    return 0;
}

int ReadLineBack(int fd, LineReadBack& readBack) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) < 0)
        return errno;
    readBack = {static_cast<unsigned>(tio.c_cflag), static_cast<int>(tio.c_ispeed),
                static_cast<int>(tio.c_ospeed)};
    return 0;
}

int ReadBaudRate(int fd) {
    termios2 tio{};
    // Unlike the calls above, failure here yields -1, not errno.
    if (ioctl(fd, TCGETS2, &tio) < 0)
        return -1;
    return static_cast<int>(tio.c_ospeed);
}

int ReadInputBaudRate(int fd) {
    termios2 tio{};
    if (ioctl(fd, TCGETS2, &tio) < 0)
        return -1;
    return static_cast<int>(tio.c_ispeed);
}
