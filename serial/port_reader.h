#pragma once
// The reader thread of one open port: waits on the device and on a wake-up
// descriptor, hands every received chunk on, and stops at a hang-up or error.

#include <atomic>
#include <functional>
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
    // Stop(); never from the reader thread itself.
    ~PortReader();
    PortReader(const PortReader&) = delete;
    PortReader& operator=(const PortReader&) = delete;

    // Ends the thread and waits for it; from the reader thread itself (a
    // handler closing the port) it only asks the thread to end after the
    // handler returns.
    void Stop();
    bool InReaderThread() const;
    int WakeFd() const { return FWakeFd; }

private:
    void Run();

    int FFd;
    int FWakeFd;
    DataHandler FOnData;
    LineErrorHandler FOnLineError;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};
