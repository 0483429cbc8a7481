/*
 * Implements the sending side of XMODEM-family workers: SendFile opens a file, raises its
 * file-info event, waits for the receiver's start character, sends the file in blocks and ends
 * with EOT. NAK as start gives 128-byte blocks with an 8-bit sum; C or G give 1024-byte blocks
 * with a CRC, and G sends without waiting for replies. A block's progress event is held back until
 * the next frame has been written.
 */
#include "upload/ymodem/xymodem_thread.h"

#include "upload/ymodem/control_chars.h"
#include "upload/ymodem/crc16.h"
#include "upload/ymodem/wire_trace.h"

#include <algorithm>
#include <array>
#include <utility>

using namespace ymodem;

TVaXYModemThread::TVaXYModemThread(TVaXYModem* owner, bool streamingWanted)
    : TVaProtocolThread(owner), FStreamingWanted(streamingWanted) {}

void TVaXYModemThread::SendCancel() {
    WriteBuf(CANCEL, sizeof CANCEL);
}

void TVaXYModemThread::ClearPacket() {
    FPacket.fill(0);
}

int TVaXYModemThread::WaitForStart() {
    const auto traced = [this](int ch) {
        qCDebug(lcYModemWire, "start character %s (at %lld ms)", WireByteName(ch).constData(),
                ElapsedMs());
        return ch;
    };
    // Each round reads one byte, counting -1 errors while none comes within the time-out; after
    // RetryLimit stray bytes the run ends as a protocol failure.
    for (int i = 0; i < RetryLimit(); ++i) {
        const int ch = ReadByte();
        // ReadByte returns 0 on an abort, so a received 0x00 byte is also taken as a cancel here.
        if (ch == 0) {
            SendCancel();
            EndTransfer(-3);
        }
        // Some receivers acknowledge EOT twice (U-Boot's loady does).
        if (std::exchange(FSpareAckAllowed, false) && ch == ACK) {
            qCDebug(lcYModemWire, "ACK again after EOT, ignored");
            continue;
        }
        if (ch == NAK || ch == CRC_START)
            return traced(ch);
        if (ch == STREAM_START) {
            // G is taken in strict mode or when streaming was asked for; otherwise it is skipped
            // without counting an error.
            if (FStrict || FStreamingWanted)
                return traced(ch);
            continue;
        }
        qCDebug(lcYModemWire, "%s while waiting for the start character",
                WireByteName(ch).constData());
        if (FStrict)
            CountError(-16, false);
    }
    EndTransfer(-5);
}

void TVaXYModemThread::WriteFrame(int number, int size, int startChar) {
    // The whole frame in one write: separate writes of the header and check
    // bytes each wait for the line to drain and leave it idle in between.
    std::array<std::uint8_t, 3 + sizeof(TVaPacket) + 2> frame;
    const auto num = static_cast<std::uint8_t>(number & 0xFF);
    const auto length = static_cast<std::size_t>(size);
    frame[0] = size == 128 ? SOH : STX;
    frame[1] = num;
    // The complement byte: block 1 gives 0x01 and 0xFE; block 256 wraps to number 0x00 with 0xFF.
    frame[2] = static_cast<std::uint8_t>(255 - num);
    std::copy_n(FPacket.begin(), length, frame.begin() + 3);
    std::size_t end = 3 + length;
    // The check covers the whole zero-padded block, CRC high byte first, so a frame is 132 bytes
    // with NAK and 1029 bytes with C or G.
    if (startChar == NAK) {
        frame[end++] = Checksum8(FPacket.data(), length);
    } else {
        const std::uint16_t crc = Crc16Xmodem(FPacket.data(), length);
        frame[end++] = static_cast<std::uint8_t>(crc >> 8);
        frame[end++] = static_cast<std::uint8_t>(crc & 0xFF);
    }
    WriteBuf(frame.data(), static_cast<int>(end));
}

void TVaXYModemThread::SendBlock(int number, int size, int startChar) {
    const long long sentAt = ElapsedMs();
    // The same frame is resent until accepted; a NAK counts an error, so MaxErrors bounds the
    // retries, while a 0 from ReadByte just loops back to the abort check.
    for (int retries = 0;; ++retries) {
        if (AbortRequested()) {
            SendCancel();
            EndTransfer(-3);
        }
        WriteFrame(number, size, startChar);
        // The previous block's event is raised only after this frame is written, so the
        // component's handler runs while the frame is on the line.
        RaisePendingPacket();
        if (startChar == STREAM_START) {
            // No reply is awaited when streaming; only a CAN already buffered stops the transfer,
            // and it stays unread.
            if (PeekByte() == CAN)
                EndTransfer(-4);
            TraceBlock(number, size, "none (streaming)", retries, sentAt);
            return;
        }
        if (AwaitBlockReply()) {
            TraceBlock(number, size, "ACK", retries, sentAt);
            return;
        }
    }
}

void TVaXYModemThread::TraceBlock(int number, int size, const char* reply, int retries,
                                  long long sentAt) {
    qCDebug(lcYModemWire, "block %d, %d bytes, reply %s, retries %d, %lld ms (at %lld ms)", number,
            size, reply, retries, ElapsedMs() - sentAt, sentAt);
}

bool TVaXYModemThread::AwaitBlockReply() {
    for (;;) {
        const int reply = ReadByte();
        switch (reply) {
        case ACK:
            return true;
        case NAK:
            CountError(-15, true);
            return false;
        case CAN:
            EndTransfer(-4);
        case 0: // aborted (or a 0x00 byte): SendBlock decides
            return false;
        default:
            qCDebug(lcYModemWire, "unexpected reply %s to a block%s",
                    WireByteName(reply).constData(), FStrict ? "" : ", ignored");
            if (FStrict)
                EndTransfer(-5);
        }
    }
}

void TVaXYModemThread::SendEOT() {
    const long long sentAt = ElapsedMs();
    for (int i = 0; i < RetryLimit(); ++i) {
        WriteByte(EOT);
        const int reply = ReadByte();
        if (reply == 0) {
            SendCancel();
            EndTransfer(-3);
        }
        qCDebug(lcYModemWire, "EOT, reply %s, retries %d, %lld ms (at %lld ms)",
                WireByteName(reply).constData(), i, ElapsedMs() - sentAt, sentAt);
        if (reply == ACK) {
            FSpareAckAllowed = true;
            return;
        }
        // A NAK to the first EOT is how receivers following the protocol's
        // original description make sure the end is meant.
        const bool confirmingEnd = reply == NAK && i == 0;
        if (FStrict && !confirmingEnd)
            CountError(-16, false);
    }
    EndTransfer(-5);
}

void TVaXYModemThread::SendFile(const QString& path) {
    FStream = std::make_unique<QFile>(path);
    if (!FStream->open(QIODevice::ReadOnly)) {
        SendCancel();
        EndTransfer(-12);
    }
    // The announced size is what gets sent, even if the file changes meanwhile.
    const qint64 size = FStream->size();
    qCDebug(lcYModemWire, "file %s, %lld bytes", qUtf8Printable(path), size);
    DoFileInfo(path, static_cast<int>(static_cast<std::uint32_t>(size)));
    const int startChar = WaitForStart();
    const int blockSize = startChar == NAK ? 128 : 1024;
    // An empty file goes straight to EOT: a block of zeros would arrive as
    // 1024 bytes at receivers that take a size of 0 as "unknown".
    qint64 position = 0;
    // Example with 1024-byte blocks: a 2500-byte file goes as blocks 1, 2 and 3 carrying 1024,
    // 1024 and 452 bytes, the last padded with zeros by ClearPacket.
    for (int number = 1; position < size; ++number) {
        ClearPacket();
        const qint64 wanted = std::min<qint64>(blockSize, size - position);
        if (FStream->read(reinterpret_cast<char*>(FPacket.data()), wanted) != wanted) {
            SendCancel();
            EndTransfer(-7);
        }
        position += wanted;
        SendBlock(number, blockSize, startChar);
        FPacketNum = number;
        FByteCount = static_cast<int>(position);
        FPacketPending = true;
    }
    RaisePendingPacket();
    SendEOT();
    FStream.reset();
}

void TVaXYModemThread::RaisePendingPacket() {
    if (!FPacketPending)
        return;
    FPacketPending = false;
    DoPacket(FPacketNum, FByteCount);
}

void TVaXYModemThread::DoFileInfo(const QString& name, int size) {
    Synchronize([name, size](TVaProtocol& owner) {
        static_cast<TVaXYModem&>(owner).DoFileInfo(name, size);
    });
}

void TVaXYModemThread::DoPacket(int packet, int byteCount) {
    Synchronize([packet, byteCount](TVaProtocol& owner) {
        static_cast<TVaXYModem&>(owner).DoPacket(packet, byteCount);
    });
}
