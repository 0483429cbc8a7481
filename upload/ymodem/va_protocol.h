#pragma once
// Base of the file-transfer components: transfer control, exit code and error
// events. The transfer itself runs in a worker (TVaProtocolThread) created per
// Execute; every event reaches the handlers in the component's (GUI) thread.

#include "serial/va_comm.h"

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

class TVaProtocolThread;

enum TVaTransferMode { tmUpload, tmDownload };

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TVaTransferEndEvent = std::function<void(QObject* Sender, int ExitCode)>;
using TVaTransferErrorEvent = std::function<void(QObject* Sender, int ErrorCode, int ErrorCount)>;

// The one exception the components raise to their user ("Transfer already in progress...").
class EVaProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TVaProtocol : public TVaCommComponent {
    Q_OBJECT
public:
    explicit TVaProtocol(QObject* parent = nullptr);
    // A running transfer is told to stop; it writes nothing more and raises no
    // further event, OnTransferEnd included.
    ~TVaProtocol() override;

    bool Strict() const { return FStrict; }
    void SetStrict(bool strict) { FStrict = strict; }
    int Timeout() const { return FTimeout; }
    void SetTimeout(int ms) { FTimeout = ms; }
    TVaTransferMode Mode() const { return FMode; }
    void SetMode(TVaTransferMode mode) { FMode = mode; }
    int MaxErrors() const { return FMaxErrors; }
    void SetMaxErrors(int count) { FMaxErrors = count; }
    int BufferSize() const { return FBufferSize; }
    void SetBufferSize(int bytes) { FBufferSize = bytes; }

    // The running worker's values; 0 when idle.
    int ErrorCode() const;
    int ErrorCount() const;
    bool IsActive() const;

    TNotifyEvent OnTransferStart() const { return FOnTransferStart; }
    void SetOnTransferStart(TNotifyEvent handler) { FOnTransferStart = std::move(handler); }
    TVaTransferEndEvent OnTransferEnd() const { return FOnTransferEnd; }
    void SetOnTransferEnd(TVaTransferEndEvent handler) { FOnTransferEnd = std::move(handler); }
    TVaTransferErrorEvent OnError() const { return FOnError; }
    void SetOnError(TVaTransferErrorEvent handler) { FOnError = std::move(handler); }

    // Starts a transfer and returns at once; throws EVaProtocolError while one runs.
    virtual void Execute();
    // Asks the running transfer to stop (exit code -3); nothing when idle.
    virtual void Cancel();
    // The port's line failed (device gone, read failure): the running transfer reads what the
    // port delivered before, then ends with exit code -3 at once. Nothing when idle.
    void LineLost();
    // For a process that ends now, without its event loop: a running transfer stops at once,
    // raises no further event and writes nothing more, and the receiver is sent the protocol's
    // cancel. Nothing when idle.
    void Abandon();

protected:
    void DataReceived(const char* data, int count) override;

    // Stops a running worker without any further event or write and detaches
    // from the port. The most derived destructor calls it first, so that no
    // chunk arrives while the object is half destroyed; later calls do nothing.
    void ShutDown();

    virtual std::shared_ptr<TVaProtocolThread> CreateThread() = 0;
    // Written by Abandon in the component's thread.
    virtual void WriteCancel() {}
    virtual void DoTransferStart();
    virtual void DoTransferEnd();
    virtual void PrepareTransfer();

private slots:
    // Posted by the worker by name: nothing of the worker's travels through
    // the event queue, all it hands over is kept under its own lock.
    void RunHandover();
    void ThreadTerminated();

private:
    friend class TVaProtocolThread;
    void CheckIdle() const;
    // Stops the running worker, if any, without any further event or write; true when there was
    // one.
    bool OrphanWorker();
    std::shared_ptr<TVaProtocolThread> Worker() const;
    void DoError(int errorCode, int errorCount);

    bool FStrict = true;
    int FTimeout = 60000;
    TVaTransferMode FMode = tmUpload;
    int FExitCode = 0;
    int FMaxErrors = 10;
    int FBufferSize = 4096;
    TNotifyEvent FOnTransferStart;
    TVaTransferEndEvent FOnTransferEnd;
    TVaTransferErrorEvent FOnError;

    // The reader thread looks the worker up for every chunk.
    mutable std::mutex FThreadLock;
    std::shared_ptr<TVaProtocolThread> FThread;
};
