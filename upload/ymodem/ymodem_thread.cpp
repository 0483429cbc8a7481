#include "upload/ymodem/ymodem_thread.h"

#include "upload/ymodem/batch_header.h"

TVaYModemThread::TVaYModemThread(TVaYModem* owner)
    : TVaXYModemThread(owner, owner->Protocol() == YModemG), FFiles(owner->Files()),
      FTargetFolder(owner->TargetFolder()), FStreaming(owner->Protocol() == YModemG) {}

void TVaYModemThread::DoUpload() {
    // Nothing to send: the run ends without asking the receiver for anything.
    if (FFiles.isEmpty())
        EndTransfer(0);
    for (const QString& path : FFiles) {
        const int startChar = WaitForStart();
        ClearPacket();
        FillBatchHeader(FPacket, path);
        SendBlock(0, 128, startChar);
        SendFile(path);
    }
    const int startChar = WaitForStart();
    ClearPacket();
    SendBlock(0, 128, startChar);
    EndTransfer(0);
}

void TVaYModemThread::ChangeFiles(const std::function<void(QStringList&)>& change) {
    Synchronize([change](TVaProtocol& owner) { change(static_cast<TVaYModem&>(owner).Files()); });
}
