#pragma once
// Times the data phase of a single-file CRC-mode YMODEM transfer as seen on
// the line: from the receiver's second 'C' (block 0 accepted, data wanted) to
// the sender's EOT. The receiver's own pauses before and after (rb waits about
// a second before it answers EOT and before it asks for the closing block 0)
// are left out alike for every sender.
//
// Per data block it keeps the block's cycle (from the arrival of its frame's
// first bytes to that of the next frame's) and the sender's reaction (from the
// moment the receiver's reply to it reached the sender to the moment the next
// frame's first bytes were handed to the line). The cycle holds the line time
// of the frame and the reply and the receiver's work too, which are the same
// for every sender; the reaction is the sender's own.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

class DataPhaseClock {
public:
    using Clock = std::chrono::steady_clock;

    // Each chunk as it reaches the far side; `handedOver` is when its writer
    // gave it to the line.
    void SenderBytes(const char* data, std::size_t size, Clock::time_point handedOver);
    void ReceiverBytes(const char* data, std::size_t size);

    // Seconds of the data phase; negative when it was not seen whole.
    double Seconds() const;

    // Milliseconds per data block, in block order (the last block has neither).
    struct BlockTimes {
        std::vector<double> cycleMs;
        std::vector<double> reactionMs;
    };
    BlockTimes Blocks() const;

private:
    mutable std::mutex FLock;
    // Receiver side.
    int FStartChars = 0;
    Clock::time_point FStart{};
    Clock::time_point FLastReply{};
    // Sender side: bytes left of the frame being relayed.
    std::size_t FFrameLeft = 0;
    Clock::time_point FEnd{};
    Clock::time_point FLastFrame{};
    BlockTimes FBlocks;
};
