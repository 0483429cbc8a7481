#pragma once
// A connected pair of stream sockets: the peer program's end of the line.
//
// lrzsz's rb flushes its tty when it exits, which on a pty can drop its last
// ACK before anyone has read it; on a socket nothing is flushed.

class SocketLink {
public:
    SocketLink(); // throws std::runtime_error
    ~SocketLink();
    SocketLink(const SocketLink&) = delete;
    SocketLink& operator=(const SocketLink&) = delete;

    int Near() const { return FFds[0]; } // for the relay
    int Far() const { return FFds[1]; }  // for the peer program

private:
    int FFds[2] = {-1, -1};
};
