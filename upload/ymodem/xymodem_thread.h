#pragma once
// Worker of the XMODEM family: block framing, the sender's waits and the
// sending of one file.

#include "upload/ymodem/protocol_thread.h"
#include "upload/ymodem/va_xymodem.h"

class TVaXYModemThread : public TVaProtocolThread {
public:
    // streamingWanted: a 'G' is taken as start character even without Strict.
    TVaXYModemThread(TVaXYModem* owner, bool streamingWanted);

protected:
    void SendCancel() override;
    void RaiseOwedEvents() override { RaisePendingPacket(); }

    // The receiver's start character: NAK (checksum, 128), 'C' (CRC, 1024) or 'G'
    // (CRC, 1024, no acknowledgements).
    int WaitForStart();
    void SendBlock(int number, int size, int startChar);
    void SendEOT();
    void SendFile(const QString& path);
    void ClearPacket();
    void DoFileInfo(const QString& name, int size);
    void DoPacket(int packet, int byteCount);

    TVaPacket FPacket{};
    // The packet event of the last accepted data block, raised once the next
    // block is on the line, so that its handler's time overlaps line time, or
    // when the run ends before that.
    int FPacketNum = 0;
    int FByteCount = 0;
    bool FPacketPending = false;

private:
    void RaisePendingPacket();
    int RetryLimit() const { return FStrict ? 10 : 1000; }
    // True when the block was accepted.
    bool AwaitBlockReply();
    void WriteFrame(int number, int size, int startChar);
    // One wire-trace line for a block that has been accepted (or streamed).
    void TraceBlock(int number, int size, const char* reply, int retries, long long sentAt);

    const bool FStreamingWanted;
    // Set when EOT has been acknowledged: the first character read while waiting
    // for the next start character may be a second ACK.
    bool FSpareAckAllowed = false;
};
