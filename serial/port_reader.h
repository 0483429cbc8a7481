#pragma once
// The reader thread of one open port: waits on the device and on a wake-up
// descriptor, hands every received chunk on, and stops at a hang-up or error.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class PortReader {
public:
    using DataHandler = std::function<void(const char* data, int count)>;
    // Called once in the reader thread when the device stops delivering; the
    // thread ends after it.
    using LineErrorHandler = std::function<void(int errors)>;

    // Starts reading `fd`. Takes `wakeFd`, an eventfd that Stop signals; it
    // stays readable from then on, so writers may wait on it too.
    PortReader(int fd, int wakeFd, DataHandler onData, LineErrorHandler onLineError);
    // Stops the thread and waits for it to end; never from the reader thread itself.
    ~PortReader();
    PortReader(const PortReader&) = delete;
    PortReader& operator=(const PortReader&) = delete;

    // Asks the thread to end. Returns once no read of the device is under way;
    // none follows. A handler under way runs to its end.
    void Stop();
    int WakeFd() const { return FWakeFd; }

private:
    void Run();

    int FFd;
    int FWakeFd;
    DataHandler FOnData;
    LineErrorHandler FOnLineError;
    std::atomic<bool> FStop{false};
    std::mutex FReadLock; // held around each read of the device
    std::thread FThread;
};
