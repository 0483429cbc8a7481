/*
 * Creates a connected pair of Unix stream sockets, both close-on-exec, and closes both ends when
 * destroyed.
 */
#include "tests/ymodem/socket_link.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

SocketLink::SocketLink() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, FFds) != 0)
        throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
}

SocketLink::~SocketLink() {
    close(FFds[0]);
    close(FFds[1]);
}
