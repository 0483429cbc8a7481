/*
 * Plays the far end of a line for a test: Send writes all bytes, the reads collect bytes until a
 * count is reached or the line has been idle too long, and ReadFrame decodes one XMODEM/YMODEM
 * block and checks its complement and CRC or checksum. TestPattern makes reproducible bytes from
 * an xorshift generator.
 */
#include "tests/ymodem/scripted_peer.h"

#include "upload/ymodem/control_chars.h"
#include "upload/ymodem/crc16.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <poll.h>
#include <unistd.h>

using namespace ymodem;

void ScriptedPeer::Send(const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n =
            write(FFd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        // When nothing was written, pending events run before the retry, so the component on the
        // other side can drain the line.
        if (n > 0)
            done += n;
        else
            QCoreApplication::processEvents();
    }
}

QByteArray ScriptedPeer::Read(int n, int timeoutMs) {
    return ReadBytes(n, timeoutMs, true);
}

QByteArray ScriptedPeer::ReadHoldingEvents(int n, int timeoutMs) {
    return ReadBytes(n, timeoutMs, false);
}

QByteArray ScriptedPeer::ReadBytes(int n, int timeoutMs, bool runEvents) {
    QByteArray got;
    QElapsedTimer idle;
    idle.start();
    // The timeout is an idle time: it restarts after every read that got bytes, so a slow but
    // steady stream is read whole.
    while (got.size() < n && idle.elapsed() < timeoutMs) {
        if (runEvents)
            QCoreApplication::processEvents();
        pollfd pfd{FFd, POLLIN, 0};
        // A 5 ms poll keeps events running between checks.
        if (poll(&pfd, 1, 5) <= 0)
            continue;
        char chunk[2048];
        const ssize_t r =
            read(FFd, chunk, std::min<size_t>(sizeof chunk, static_cast<size_t>(n - got.size())));
        if (r > 0) {
            got.append(chunk, r);
            idle.restart();
        }
    }
    return got;
}

QByteArray ScriptedPeer::ReadUntilQuiet(int quietMs) {
    QByteArray got;
    // Stops at the first Read that gets nothing within quietMs.
    for (QByteArray more = Read(4096, quietMs); !more.isEmpty(); more = Read(4096, quietMs))
        got += more;
    return got;
}

ReceivedFrame ScriptedPeer::ReadFrame(bool crc, int timeoutMs) {
    ReceivedFrame frame;
    frame.raw = Read(1, timeoutMs);
    if (frame.raw.isEmpty())
        return frame;
    frame.header = static_cast<std::uint8_t>(frame.raw[0]);
    // Anything else, such as EOT or CAN, comes back with only header and raw set.
    if (frame.header != SOH && frame.header != STX)
        return frame;
    const int size = frame.header == SOH ? 128 : 1024;
    const int checkSize = crc ? 2 : 1;
    frame.raw += Read(2 + size + checkSize, timeoutMs);
    // A frame cut short by the timeout keeps number -1 and both checks false.
    if (frame.raw.size() != 3 + size + checkSize)
        return frame;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.raw.constData());
    frame.number = bytes[1];
    // The second byte must be the ones' complement of the block number, e.g. 1 and 254.
    frame.complementOk = bytes[1] + bytes[2] == 255;
    frame.data = frame.raw.mid(3, size);
    const auto* data = bytes + 3;
    if (crc) {
        // The CRC comes high byte first.
        const int sent = (bytes[3 + size] << 8) | bytes[4 + size];
        frame.checkOk = sent == Crc16Xmodem(data, static_cast<size_t>(size));
    } else {
        frame.checkOk = bytes[3 + size] == Checksum8(data, static_cast<size_t>(size));
    }
    return frame;
}

QByteArray TestPattern(int size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    // The seed offsets the xorshift state, so different seeds give different streams; each byte is
    // the state's top 8 bits.
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(seed);
    for (int i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}
