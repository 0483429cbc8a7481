/*
 * Keeps the per-transfer worker under FThreadLock and routes everything to it: Execute purges the
 * port, stores a new worker, raises OnTransferStart and starts it, while port chunks, Cancel and
 * LineLost go to whichever worker is stored. The worker posts RunHandover and ThreadTerminated
 * back here; ThreadTerminated clears the worker, copies its exit code and raises OnTransferEnd.
 */
#include "upload/ymodem/va_protocol.h"

#include "upload/ymodem/handler_call.h"
#include "upload/ymodem/protocol_thread.h"

TVaProtocol::TVaProtocol(QObject* parent) : TVaCommComponent(parent) {}

TVaProtocol::~TVaProtocol() {
    ShutDown();
}

void TVaProtocol::ShutDown() {
    OrphanWorker();
    SetDispatcherActive(false);
    SetComm(nullptr);
}

bool TVaProtocol::OrphanWorker() {
    std::shared_ptr<TVaProtocolThread> worker;
    {
        std::lock_guard lock(FThreadLock);
        // Moving it out leaves FThread empty, so IsActive turns false and DataReceived drops
        // further chunks at once.
        worker = std::move(FThread);
    }
    // Waits for a write under way, so nothing reaches the port after this.
    if (worker)
        worker->Orphan();
    return worker != nullptr;
}

void TVaProtocol::Abandon() {
    // After the worker's last write: a cancel inside a block would be read as its data.
    if (OrphanWorker())
        WriteCancel();
}

std::shared_ptr<TVaProtocolThread> TVaProtocol::Worker() const {
    std::lock_guard lock(FThreadLock);
    return FThread;
}

int TVaProtocol::ErrorCode() const {
    const auto worker = Worker();
    return worker ? worker->ErrorCode() : 0;
}

int TVaProtocol::ErrorCount() const {
    const auto worker = Worker();
    return worker ? worker->ErrorCount() : 0;
}

bool TVaProtocol::IsActive() const {
    return Worker() != nullptr;
}

void TVaProtocol::CheckIdle() const {
    if (IsActive())
        throw EVaProtocolError("Transfer already in progress...");
}

void TVaProtocol::Execute() {
    CheckIdle();
    PrepareTransfer();
    auto worker = CreateThread();
    {
        std::lock_guard lock(FThreadLock);
        // Stored before OnTransferStart runs and before the thread starts, so a start character
        // arriving meanwhile is buffered and a Cancel made in the handler reaches this worker.
        FThread = worker;
    }
    DoTransferStart();
    worker->Start();
}

void TVaProtocol::Cancel() {
    if (const auto worker = Worker())
        worker->Abort();
}

void TVaProtocol::LineLost() {
    if (const auto worker = Worker())
        worker->LineLost();
}

void TVaProtocol::PrepareTransfer() {
    FExitCode = 0;
    DispatcherPurge();
    SetDispatcherActive(true);
}

void TVaProtocol::DataReceived(const char* data, int count) {
    if (count <= 0)
        return;
    if (const auto worker = Worker())
        worker->AddData(data, count);
}

void TVaProtocol::RunHandover() {
    if (const auto worker = Worker())
        worker->RunHandover();
}

void TVaProtocol::ThreadTerminated() {
    SetDispatcherActive(false);
    std::shared_ptr<TVaProtocolThread> worker;
    {
        std::lock_guard lock(FThreadLock);
        worker = std::move(FThread);
    }
    // Null when the worker was detached after posting its end; FExitCode then keeps its earlier
    // value.
    if (worker)
        FExitCode = worker->ExitCode();
    DoTransferEnd();
}

void TVaProtocol::DoTransferStart() {
    CallHandler(FOnTransferStart, this);
}

void TVaProtocol::DoTransferEnd() {
    CallHandler(FOnTransferEnd, this, FExitCode);
}

void TVaProtocol::DoError(int errorCode, int errorCount) {
    CallHandler(FOnError, this, errorCode, errorCount);
}
