#pragma once
// U-Boot for qemu's ARM virt board as a test peer: qemu started with the board's
// UART on a socket, its console read up to a marker and typed into. One caller
// at a time; a relay that reads the socket meanwhile hands U-Boot's bytes back
// through Keep, so that nothing it said is lost to the next reader.

#include "tests/ymodem/peer_process.h"
#include "tests/ymodem/socket_link.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

class UBootConsole {
public:
    static QString Image(); // Debian's u-boot-qemu build for the board
    // Why qemu-system-arm cannot be started at all on this machine; empty when it can.
    static QString WhyQemuCannotRun();

    // Starts qemu in workDir (its standard error goes to peer.log there). Throws
    // std::runtime_error when it cannot be started.
    explicit UBootConsole(const QString& workDir);

    // Stops the autoboot count-down and waits for the first prompt.
    bool WaitForPrompt(int timeoutMs);
    // A prompt of its own after whatever came before (a transfer that ended
    // half-way): what U-Boot still says is dropped first.
    bool Resync(int timeoutMs);
    // Types a command line; its output up to the next prompt, nothing after timeoutMs.
    std::optional<QByteArray> Command(const QByteArray& line, int timeoutMs);
    // U-Boot's text up to and including marker, taken out of what was read; nothing
    // (and the text left where it is) when the marker has not come within timeoutMs.
    std::optional<QByteArray> ReadUntil(const QByteArray& marker, int timeoutMs);
    std::optional<QByteArray> ReadUntilPrompt(int timeoutMs);
    void Write(const QByteArray& bytes);
    void Keep(const char* data, std::size_t size) { FBuffer.append(data, qsizetype(size)); }

    int Fd() const { return FLine.Near(); }
    bool Exited() { return FQemu->Wait(0).has_value(); }
    // The text read and not yet taken, for failure messages.
    QByteArray Unread() const { return FBuffer; }

private:
    // Reads and drops everything until the console has been quiet for quietMs.
    void DropUntilQuiet(int quietMs, int timeoutMs);

    SocketLink FLine;
    std::unique_ptr<PeerProcess> FQemu;
    QByteArray FBuffer;
};
