#pragma once
// The reader thread of one open port: waits on the device and on a wake-up
// descriptor, hands every received chunk on, and stops at a hang-up or error.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class PortReader {
public:
    // `generation` is the purge generation when the read of the chunk began.
    using DataHandler = std::function<void(const char* data, int count, unsigned generation)>;
    // Called once in the reader thread when the device stops delivering; the
    // thread ends after it.
    using LineErrorHandler = std::function<void(int errors)>;

    // Starts reading `fd`. Takes `wakeFd`, an eventfd that Stop signals; it
    // stays readable from then on, so writers may wait on it too. `generation`
    // is the port's purge generation, which outlives the reader.
    PortReader(int fd, int wakeFd, std::atomic<unsigned>& generation, DataHandler onData,
               LineErrorHandler onLineError);
    // Stops the thread and waits for it to end; never from the reader thread itself.
    ~PortReader();
    PortReader(const PortReader&) = delete;
    PortReader& operator=(const PortReader&) = delete;

    // Asks the thread to end. Returns once no read of the device is under way;
    // none follows. A handler under way runs to its end.
    void Stop();
    int WakeFd() const { return FWakeFd; }
    // Moves the purge generation on and runs `flush`, both while no read is
    // under way: every chunk read before carries an older generation, every
    // chunk read after the new one.
    void Purge(const std::function<void()>& flush);

private:
    void Run();

    int FFd;
    int FWakeFd;
    std::atomic<unsigned>& FGeneration;
    DataHandler FOnData;
    LineErrorHandler FOnLineError;
    std::atomic<bool> FStop{false};
    std::mutex FReadLock; // held around each read of the device and each purge
    std::thread FThread;
};
