// The receive side of TVaYModemThread.
#include "upload/ymodem/ymodem_thread.h"

#include "upload/ymodem/batch_header.h"
#include "upload/ymodem/control_chars.h"
#include "upload/ymodem/crc16.h"
#include "upload/ymodem/receive_target.h"

#include <algorithm>
#include <limits>

using namespace ymodem;

namespace {
// RequestData sends the start character at most this many times; when none of them is answered,
// the run ends with code -10.
constexpr int kStartTries = 10;
constexpr int kStartWaitMs = 10000;
// When a header's size equals this value, ReceiveFile skips the short-file check, and the size cap
// on writes never takes effect.
constexpr std::int64_t kUnknownSize = std::numeric_limits<std::int64_t>::max();
} // namespace

void TVaYModemThread::DoDownload() {
    // The owner's file list is emptied before anything arrives, so afterwards it names only the
    // files saved in this run.
    ChangeFiles([](QStringList& files) { files.clear(); });
    // Each pass handles one batch entry: it reads a block 0 header, opens a target, receives the
    // file and appends its path to the list.
    for (;;) {
        RequestData();
        int size = 0;
        int number = ReceiveBlock(size);
        while (number == kRejected)
            number = ReceiveBlock(size);
        // The EOT belongs to the file before, which was already closed and acknowledged in
        // ReceiveFile.
        if (number == kEndOfFile) { // a repeated EOT: our ACK to it was lost
            WriteByte(ACK);
            continue;
        }
        if (number != 0) {
            SendCancel();
            EndTransfer(-5);
        }
        const TBatchHeader header = ParseBatchHeader(FPacket.data(), size);
        // A header block with no name is the batch's closing block, which gets acknowledged before
        // the run ends with code 0.
        if (header.name.isEmpty()) {
            Acknowledge();
            EndTransfer(0);
        }
        const QString name = SafeReceivedName(header.name);
        if (!name.isEmpty())
            FStream = CreateUniqueTarget(FTargetFolder, name);
        if (!FStream) {
            SendCancel();
            EndTransfer(-11);
        }
        const QString path = FStream->fileName();
        DoFileInfo(path, static_cast<int>(static_cast<std::uint64_t>(header.size)));
        Acknowledge();
        ReceiveFile(header.size);
        ChangeFiles([path](QStringList& files) { files.append(path); });
    }
}

void TVaYModemThread::ReceiveFile(std::int64_t size) {
    RequestData();
    std::int64_t received = 0;
    for (int expected = 1;;) {
        int blockSize = 0;
        const int number = ReceiveBlock(blockSize);
        if (number == kRejected)
            continue;
        if (number == kEndOfFile)
            break;
        // A block numbered one below the expected one is acknowledged again without being stored.
        // For example, with expected = 1 a resent header block 0 matches here, and with expected =
        // 257 a resent block 256 arrives as 0.
        if (number == ((expected - 1) & 0xFF)) { // repeated: our ACK was lost
            Acknowledge();
            continue;
        }
        if (number != (expected & 0xFF)) {
            SendCancel();
            EndTransfer(-5);
        }
        // Only the announced size is kept; the rest of the last block is padding.
        const qint64 take = std::min<std::int64_t>(blockSize, size - received);
        if (take > 0 &&
            FStream->write(reinterpret_cast<const char*>(FPacket.data()), take) != take) {
            SendCancel();
            EndTransfer(-8);
        }
        received += take;
        // The count passed is the running total of bytes written, not the block's own size.
        DoPacket(expected, static_cast<int>(static_cast<std::uint64_t>(received)));
        ++expected;
        Acknowledge();
    }
    // A file that ended short of its announced size is not complete.
    if (size != kUnknownSize && received < size) {
        SendCancel();
        EndTransfer(-5);
    }
    FStream->close();
    if (FStream->error() != QFileDevice::NoError) {
        SendCancel();
        EndTransfer(-8);
    }
    FStream.reset();
    // This answers the EOT that ended the loop, and it is sent even when streaming.
    WriteByte(ACK);
}

int TVaYModemThread::ReceiveBlock(int& size) {
    const int header = ReadOrAbort();
    if (header == EOT)
        return kEndOfFile;
    if (header == CAN)
        EndTransfer(-4);
    if (header != SOH && header != STX) {
        SendCancel();
        EndTransfer(-5);
    }
    // SOH frames 128 data bytes and STX frames 1024.
    size = header == SOH ? 128 : 1024;
    const int number = ReadOrAbort();
    const int complement = ReadOrAbort();
    for (int i = 0; i < size; ++i)
        FPacket[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ReadOrAbort());
    const int crcHigh = ReadOrAbort();
    const int crc = (crcHigh << 8) | ReadOrAbort();
    // The whole frame is read before this check, so the cancel follows after all its bytes have
    // been consumed.
    if (number + complement != 255) {
        SendCancel();
        EndTransfer(-5);
    }
    // The CRC arrives high byte first and covers only the data bytes.
    if (crc != Crc16Xmodem(FPacket.data(), static_cast<std::size_t>(size))) {
        CountError(-15, true);
        WriteByte(NAK);
        return kRejected;
    }
    return number;
}

int TVaYModemThread::ReadOrAbort() {
    // A 0x00 byte is data here; only the flag means abort.
    const int byte = ReadByte();
    if (AbortRequested()) {
        SendCancel();
        EndTransfer(-3);
    }
    return byte;
}

void TVaYModemThread::RequestData() {
    for (int tries = 1;; ++tries) {
        // The 'G' start character announces streaming, and in that mode the sender expects no ACK
        // for data blocks.
        WriteByte(FStreaming ? STREAM_START : CRC_START);
        // Never longer than the wait for any other byte, so a short Timeout shortens this too.
        if (WaitForData(std::min(kStartWaitMs, FTimeout)))
            return;
        if (tries == kStartTries)
            EndTransfer(-10);
        CountError(-1, false);
    }
}

void TVaYModemThread::Acknowledge() {
    // In streaming mode data blocks and file headers go unacknowledged.
    if (!FStreaming)
        WriteByte(ACK);
}
