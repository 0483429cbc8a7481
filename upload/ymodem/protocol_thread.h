#pragma once
// The worker of one transfer. It runs in a thread of its own, frees itself when
// it ends, reads the receiver's bytes from a bounded buffer that the port's
// reader thread fills, and hands its events to the component's thread
// synchronously. Once the component is gone (Orphan) it touches it no more.

#include "upload/ymodem/manual_reset_event.h"
#include "upload/ymodem/va_protocol.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TVaProtocolThread : public std::enable_shared_from_this<TVaProtocolThread> {
public:
    // Called in the component's thread; takes a copy of the settings it needs.
    explicit TVaProtocolThread(TVaProtocol* owner);
    virtual ~TVaProtocolThread();
    TVaProtocolThread(const TVaProtocolThread&) = delete;
    TVaProtocolThread& operator=(const TVaProtocolThread&) = delete;

    void Start();
    // Any thread: a chunk of received bytes.
    void AddData(const char* data, int count);
    // The component's Cancel.
    void Abort();
    // The port can deliver nothing more: what it delivered is still read, then the run ends
    // (exit code -3) instead of waiting for more.
    void LineLost();
    // The component is being destroyed: stop, write nothing more, raise no event.
    void Orphan();

    // The component's thread: runs the function the worker waits on.
    void RunHandover();

    int ErrorCode() const { return FErrorCode; }
    // Final once the worker has posted its end.
    int ExitCode() const { return FExitCode; }
    int ErrorCount() const { return FErrorCount; }

protected:
    virtual void Execute();
    // 0..255; 0 also when the transfer has been aborted.
    virtual int ReadByte();
    virtual void DoUpload() = 0;
    virtual void DoDownload() = 0;
    virtual void ResetState();
    virtual void SendCancel() {}
    // After every run, however it ended: events held back for later that are
    // still due (a block accepted just before the end).
    virtual void RaiseOwedEvents() {}

    // -1 when nothing is buffered, else the first byte, which stays buffered.
    int PeekByte();
    // True when bytes are buffered or the transfer was aborted or overran within timeoutMs.
    bool WaitForData(int timeoutMs);
    void WriteBuf(const void* data, int count);
    void WriteByte(std::uint8_t byte);
    void CountError(int code, bool cancel);
    // Ends the run at once with the given exit code; reports nothing.
    [[noreturn]] void EndTransfer(int code);
    void Terminate();
    bool Terminated() const { return FTerminated; }
    bool AbortRequested() const { return FAbortTransfer; }
    // Milliseconds since the worker was made, for the wire trace.
    long long ElapsedMs() const;
    // Runs fn on the component in its thread and waits until it returns;
    // skipped once the component is gone.
    void Synchronize(const std::function<void(TVaProtocol&)>& fn);

    const bool FStrict;
    const int FTimeout;
    const TVaTransferMode FMode;
    const int FMaxErrors;
    std::unique_ptr<QFile> FStream;

private:
    void Run();
    void NotifyEnd();
    bool DataReady();

    // Receive buffer: bytes [FHead, FTail) of FBuffer are unread.
    std::mutex FCriticalSection;
    std::vector<std::uint8_t> FBuffer;
    std::size_t FHead = 0;
    std::size_t FTail = 0;
    TManualResetEvent FTimeEvent;

    std::atomic<bool> FAbortTransfer{false};
    std::atomic<bool> FBufferOverrun{false};
    std::atomic<bool> FLineLost{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<int> FErrorCode{0};
    std::atomic<int> FErrorCount{0};
    // A protocol failure until the run's end says otherwise.
    std::atomic<int> FExitCode{-5};
    const std::chrono::steady_clock::time_point FStartTime = std::chrono::steady_clock::now();

    // Link to the component; FOwner is null once it is gone.
    std::mutex FOwnerLock;
    std::condition_variable FHandoverDone;
    std::function<void(TVaProtocol&)> FHandover;
    bool FHandoverFinished = false;
    TVaProtocol* FOwner;
};
