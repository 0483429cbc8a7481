#pragma once
// Worker of TVaYModem: the batch upload and the batch download.

#include "upload/ymodem/va_ymodem.h"
#include "upload/ymodem/xymodem_thread.h"

#include <cstdint>

class TVaYModemThread : public TVaXYModemThread {
public:
    explicit TVaYModemThread(TVaYModem* owner);

protected:
    void DoUpload() override;
    void DoDownload() override;

private:
    enum { kEndOfFile = -1, kRejected = -2 };
    void ReceiveFile(std::int64_t size);
    // Reads one block into FPacket and returns its number (kEndOfFile for EOT,
    // kRejected after a wrong check value, answered with NAK).
    int ReceiveBlock(int& size);
    int ReadOrAbort();
    // Sends the start character until the sender answers.
    void RequestData();
    void Acknowledge();
    void ChangeFiles(const std::function<void(QStringList&)>& change);

    const QStringList FFiles;
    const QString FTargetFolder;
    const bool FStreaming;
};
