/*
 * Opens a pty pair, puts both ends in raw mode so bytes pass without echo or line editing, marks
 * both close-on-exec and keeps the slave's path; the destructor closes both ends.
 */
#include "tests/ymodem/pty_pair.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {
void MakeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
}
} // namespace

PtyPair::PtyPair() {
    // openpty writes the slave's device path here.
    char name[128] = {};
    if (openpty(&FMaster, &FSlave, name, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    MakeRaw(FSlave);
    MakeRaw(FMaster);
    // Peers started later get only the descriptors meant for them.
    fcntl(FMaster, F_SETFD, FD_CLOEXEC);
    fcntl(FSlave, F_SETFD, FD_CLOEXEC);
    FSlavePath = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair() {
    close(FMaster);
    close(FSlave);
}
