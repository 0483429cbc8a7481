#include "upload/ymodem/protocol_thread.h"

#include "support/prompt_wakeup.h"
#include "upload/ymodem/handler_call.h"
#include "upload/ymodem/wire_trace.h"

#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// Thrown by EndTransfer; the run's only way out.
struct TransferEnded {
    int code;
};

// One step above normal so that replies are read promptly; needs a privilege
// that a desktop user may lack, so failure is ignored.
void RaisePriority() {
    const pid_t tid = gettid();
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice - 1);
}

} // namespace

TVaProtocolThread::TVaProtocolThread(TVaProtocol* owner)
    : FStrict(owner->Strict()), FTimeout(owner->Timeout()), FMode(owner->Mode()),
      FMaxErrors(owner->MaxErrors()),
      FBuffer(static_cast<std::size_t>(std::max(owner->BufferSize(), 1))), FOwner(owner) {}

TVaProtocolThread::~TVaProtocolThread() = default;

void TVaProtocolThread::Start() {
    std::thread([self = shared_from_this()] { self->Run(); }).detach();
}

void TVaProtocolThread::Run() {
    RaisePriority();
    PreferPromptWakeups();
    Execute();
    NotifyEnd();
}

void TVaProtocolThread::Execute() {
    ResetState();
    try {
        if (FMode == tmUpload)
            DoUpload();
        else
            DoDownload();
    } catch (const TransferEnded& end) {
        FExitCode = end.code;
    } catch (...) {
        // An unforeseen failure keeps the protocol failure the run started with.
    }
    FStream.reset();
    RaiseOwedEvents();
    const int exitCode = FExitCode;
    qCDebug(lcYModemWire, "end %d (%s) after %lld ms", exitCode, TransferCodeText(exitCode),
            ElapsedMs());
    Terminate();
}

long long TVaProtocolThread::ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 FStartTime)
        .count();
}

void TVaProtocolThread::ResetState() {
    FErrorCount = 0;
    FErrorCode = 0;
    // The buffer and the abort flag stay as they are: Execute purged the port
    // before the worker existed, so a start character already buffered, or a
    // Cancel made in OnTransferStart, belongs to this run and must not be lost.
}

void TVaProtocolThread::AddData(const char* data, int count) {
    if (FBufferOverrun)
        return;
    {
        std::lock_guard lock(FCriticalSection);
        const auto n = static_cast<std::size_t>(count);
        if (FTail - FHead + n > FBuffer.size()) {
            FBufferOverrun = true;
        } else {
            if (FTail + n > FBuffer.size()) {
                std::memmove(FBuffer.data(), FBuffer.data() + FHead, FTail - FHead);
                FTail -= FHead;
                FHead = 0;
            }
            std::memcpy(FBuffer.data() + FTail, data, n);
            FTail += n;
        }
    }
    FTimeEvent.Set();
}

void TVaProtocolThread::Abort() {
    FAbortTransfer = true;
    FTimeEvent.Set();
}

void TVaProtocolThread::LineLost() {
    FLineLost = true;
    FTimeEvent.Set();
}

void TVaProtocolThread::Terminate() {
    FTerminated = true;
    Abort();
}

void TVaProtocolThread::Orphan() {
    {
        std::lock_guard lock(FOwnerLock);
        FOwner = nullptr;
    }
    FHandoverDone.notify_all();
    Terminate();
}

bool TVaProtocolThread::DataReady() {
    if (FAbortTransfer || FBufferOverrun || FLineLost)
        return true;
    std::lock_guard lock(FCriticalSection);
    return FTail != FHead;
}

bool TVaProtocolThread::WaitForData(int timeoutMs) {
    // Clear first, test second: a chunk arriving in between sets the event again.
    FTimeEvent.Reset();
    if (DataReady())
        return true;
    FTimeEvent.WaitFor(timeoutMs);
    return DataReady();
}

int TVaProtocolThread::ReadByte() {
    while (!WaitForData(FTimeout))
        CountError(-1, false);
    if (FBufferOverrun) {
        SendCancel();
        EndTransfer(-14);
    }
    if (FAbortTransfer)
        return 0;
    std::lock_guard lock(FCriticalSection);
    // The receiver's last reply (the ACK of the batch's closing block) may have come just before
    // the line went: it still counts.
    if (FHead == FTail)
        EndTransfer(-3);
    return FBuffer[FHead++];
}

int TVaProtocolThread::PeekByte() {
    std::lock_guard lock(FCriticalSection);
    return FHead == FTail ? -1 : FBuffer[FHead];
}

void TVaProtocolThread::WriteBuf(const void* data, int count) {
    if (Terminated())
        return;
    // Held during the write, so the component's destructor waits for it to finish.
    std::lock_guard lock(FOwnerLock);
    if (FOwner)
        FOwner->DispatcherWrite(static_cast<const char*>(data), count);
}

void TVaProtocolThread::WriteByte(std::uint8_t byte) {
    WriteBuf(&byte, 1);
}

void TVaProtocolThread::CountError(int code, bool cancel) {
    const int count = ++FErrorCount;
    FErrorCode = code;
    qCDebug(lcYModemWire, "error %d (%s), count %d of %d (at %lld ms)", code,
            TransferCodeText(code), count, FMaxErrors, ElapsedMs());
    if (count == FMaxErrors) {
        if (cancel)
            SendCancel();
        EndTransfer(-9);
    }
    if (!Terminated())
        Synchronize([code, count](TVaProtocol& owner) { owner.DoError(code, count); });
}

void TVaProtocolThread::EndTransfer(int code) {
    throw TransferEnded{code};
}

void TVaProtocolThread::Synchronize(const std::function<void(TVaProtocol&)>& fn) {
    std::unique_lock lock(FOwnerLock);
    if (!FOwner)
        return;
    FHandover = fn;
    FHandoverFinished = false;
    QMetaObject::invokeMethod(FOwner, "RunHandover", Qt::QueuedConnection);
    // Not a blocking queued call: the component's destructor must be able to
    // release this wait without running the event loop.
    FHandoverDone.wait(lock, [this] { return FHandoverFinished || !FOwner; });
    FHandover = nullptr;
}

void TVaProtocolThread::RunHandover() {
    TVaProtocol* owner;
    std::function<void(TVaProtocol&)> fn;
    {
        std::lock_guard lock(FOwnerLock);
        owner = FOwner;
        fn = FHandover;
    }
    if (owner && fn) {
        try {
            fn(*owner);
        } catch (...) {
            ReportHandlerException(std::current_exception());
        }
    }
    {
        std::lock_guard lock(FOwnerLock);
        FHandoverFinished = true;
    }
    FHandoverDone.notify_all();
}

void TVaProtocolThread::NotifyEnd() {
    std::lock_guard lock(FOwnerLock);
    if (FOwner)
        QMetaObject::invokeMethod(FOwner, "ThreadTerminated", Qt::QueuedConnection);
}
