/*
 * Watches both directions of the relayed stream under one lock. Receiver bytes mark the data
 * phase's start and stamp every reply. Sender bytes are parsed frame by frame: each frame body is
 * skipped by its fixed CRC-mode length, so only frame start bytes are tested for STX and EOT.
 * Seconds and Blocks read the results.
 */
#include "bench/ymodem/data_phase_clock.h"

namespace {
constexpr char kSoh = 0x01;
constexpr char kStx = 0x02;
constexpr char kEot = 0x04;
// Start byte, block number and its complement, payload and two CRC bytes: 133 and 1029 bytes.
constexpr std::size_t kCrcFrame128 = 3 + 128 + 2;
constexpr std::size_t kCrcFrame1024 = 3 + 1024 + 2;

double Ms(DataPhaseClock::Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}
} // namespace

void DataPhaseClock::ReceiverBytes(const char* data, std::size_t size) {
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(FLock);
    for (std::size_t i = 0; i < size; ++i) {
        // The count passes 2 only once, so 'C's after the second leave the start unchanged.
        if (data[i] == 'C' && ++FStartChars == 2)
            FStart = now;
    }
    FLastReply = now;
}

void DataPhaseClock::SenderBytes(const char* data, std::size_t size, Clock::time_point handedOver) {
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(FLock);
    for (std::size_t i = 0; i < size; ++i) {
        if (FFrameLeft > 0) {
            --FFrameLeft;
            continue;
        }
        if (data[i] == kSoh) {
            FFrameLeft = kCrcFrame128 - 1;
        } else if (data[i] == kStx) {
            FFrameLeft = kCrcFrame1024 - 1;
            // Only a frame that starts a chunk was handed over after the reply.
            if (FLastFrame != Clock::time_point{} && i == 0 && FLastReply > FLastFrame) {
                FBlocks.cycleMs.push_back(Ms(now - FLastFrame));
                FBlocks.reactionMs.push_back(Ms(handedOver - FLastReply));
            }
            FLastFrame = now;
        } else if (data[i] == kEot && FEnd == Clock::time_point{}) {
            FEnd = now;
        }
    }
}

double DataPhaseClock::Seconds() const {
    std::lock_guard lock(FLock);
    // A default time point means that side was never seen.
    if (FStart == Clock::time_point{} || FEnd == Clock::time_point{} || FEnd < FStart)
        return -1;
    return std::chrono::duration<double>(FEnd - FStart).count();
}

DataPhaseClock::BlockTimes DataPhaseClock::Blocks() const {
    std::lock_guard lock(FLock);
    return FBlocks;
}
