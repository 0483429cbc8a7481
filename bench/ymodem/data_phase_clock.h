#pragma once
// Times the data phase of a single-file CRC-mode YMODEM transfer as seen on
// the line: from the receiver's second 'C' (block 0 accepted, data wanted) to
// the sender's EOT. The receiver's own pauses before and after (rb waits about
// a second before it answers EOT and before it asks for the closing block 0)
// are left out alike for every sender.

#include <atomic>
#include <chrono>
#include <cstddef>

class DataPhaseClock {
public:
    using Clock = std::chrono::steady_clock;

    void SenderBytes(const char* data, std::size_t size);   // sender -> receiver
    void ReceiverBytes(const char* data, std::size_t size); // receiver -> sender

    // Seconds of the data phase; negative when it was not seen whole.
    double Seconds() const;

private:
    // Receiver side.
    int FStartChars = 0;
    std::atomic<Clock::rep> FStart{0};
    // Sender side: bytes left of the frame being relayed.
    std::size_t FFrameLeft = 0;
    std::atomic<Clock::rep> FEnd{0};
};
