#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// One file of a batch as the loader received it.
struct ReceivedFile {
    std::string name;
    long long announced = -1; // size from the header block; -1 when it carried none
    std::string data;         // truncated to the announced size once the file is complete
    bool complete = false;
};

enum class BatchStatus { Ok, Short, SenderCancelled, ReceiverCancelled, Failed, HungUp };

struct BatchResult {
    BatchStatus status = BatchStatus::Ok;
    std::vector<ReceivedFile> files;
    int blocks = 0; // data blocks accepted
    int naks = 0;
    bool checksumMode = false;
};

// How the loader answers the empty header block that closes a batch, when not with ACK.
enum class BatchEndRefusal { None, Nak, Cancel };

struct ReceiverFaults {
    std::set<int> nakBlocks;   // data blocks answered with NAK once, though intact
    int canBlock = -1;         // data block answered with CAN CAN; 0: the file header
    bool nakFirstEot = false;  // first EOT of each file answered with NAK
    int hangupAfterBlock = -1; // line hung up after this data block was acknowledged
    BatchEndRefusal batchEnd = BatchEndRefusal::None; // NAK each time, or CAN CAN
};

struct ReceiverTiming {
    std::chrono::milliseconds startInterval{1000}; // repeat of the start character for a batch
    std::chrono::milliseconds byteTimeout{1000};   // gap inside a block; also the purge quiet time
    std::chrono::milliseconds blockTimeout{10000}; // wait for the next block before asking again
    int maxErrors = 10;                            // errors on one block before giving up
};

// What the receiver does to the outside world.
class ReceiverOutput {
public:
    virtual ~ReceiverOutput() = default;
    virtual void send(const std::string& bytes) = 0;
    virtual void note(const std::string& event) = 0;
    virtual void batchEnded(const BatchResult& result) = 0;
};

// YMODEM batch receiver of the loader: asks with C (CRC-16) or NAK (checksum), takes 128- and
// 1024-byte blocks, checks number, complement and check value of each, answers NAK to a damaged
// block and ACK to a good one or to a repeat of the last one.
class YmodemReceiver {
public:
    using Clock = std::chrono::steady_clock;

    YmodemReceiver(ReceiverOutput& out, bool checksumStart, ReceiverFaults faults,
                   ReceiverTiming timing);

    void start(Clock::time_point now); // a new batch; the first start character goes out now
    void feed(std::uint8_t byte, Clock::time_point now);
    void tick(Clock::time_point now);
    Clock::time_point nextDeadline() const;
    bool running() const { return phase_ != Phase::Ended; }

private:
    enum class Phase { WaitHeader, WaitData, Purging, Ended };

    void handleFrame(Clock::time_point now);
    void handleHeaderBlock(const std::string& data, Clock::time_point now);
    void handleBatchEnd(Clock::time_point now);
    void handleDataBlock(int number, const std::string& data, Clock::time_point now);
    void handleEot(Clock::time_point now);
    void blockError(const std::string& why, Clock::time_point now);
    void askAgain(Clock::time_point now);
    void refuse(Clock::time_point now);
    void reply(char c, Clock::time_point now);
    void finishFile();
    void end(BatchStatus status);

    ReceiverOutput& out_;
    const char startChar_;
    const ReceiverFaults faults_;
    const ReceiverTiming timing_;

    Phase phase_ = Phase::Ended;
    Phase resumePhase_ = Phase::WaitHeader; // where a purge returns to
    bool asking_ = true;                    // no block yet since the last start character
    bool batchStarting_ = true;             // no header block accepted yet in this batch
    int expected_ = 0;                      // next data block number (not wrapped)
    int errors_ = 0;
    bool canSeen_ = false;
    bool eotRefused_ = false;
    std::set<int> nakedBlocks_;
    std::string frame_;
    std::size_t frameSize_ = 0; // bytes of the frame after its first byte; 0 when outside a frame
    Clock::time_point lastByte_;
    Clock::time_point lastReply_;
    BatchResult batch_;
};
