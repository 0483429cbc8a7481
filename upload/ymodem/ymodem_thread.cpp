#include "upload/ymodem/ymodem_thread.h"

#include "upload/ymodem/batch_header.h"
#include "upload/ymodem/control_chars.h"

using namespace ymodem;

TVaYModemThread::TVaYModemThread(TVaYModem* owner)
    : TVaXYModemThread(owner, owner->Protocol() == YModemG), FFiles(owner->Files()),
      FTargetFolder(owner->TargetFolder()), FStreaming(owner->Protocol() == YModemG) {}

void TVaYModemThread::DoUpload() {
    // Nothing to send: the run ends without asking the receiver for anything, and without the
    // code that says a batch arrived.
    if (FFiles.isEmpty())
        EndTransfer(-5);
    for (const QString& path : FFiles) {
        const int startChar = WaitForStart();
        ClearPacket();
        FillBatchHeader(FPacket, path);
        SendBlock(0, 128, startChar);
        SendFile(path);
    }
    const int startChar = WaitForStart();
    ClearPacket();
    // Exit code 0 says that the receiver acknowledged this block, so it waits for the ACK even
    // when streaming.
    SendBlock(0, 128, startChar == STREAM_START ? CRC_START : startChar);
    EndTransfer(0);
}

void TVaYModemThread::ChangeFiles(const std::function<void(QStringList&)>& change) {
    Synchronize([change](TVaProtocol& owner) { change(static_cast<TVaYModem&>(owner).Files()); });
}
