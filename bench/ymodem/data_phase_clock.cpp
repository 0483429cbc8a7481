#include "bench/ymodem/data_phase_clock.h"

namespace {
constexpr char kSoh = 0x01;
constexpr char kStx = 0x02;
constexpr char kEot = 0x04;
constexpr std::size_t kCrcFrame128 = 3 + 128 + 2;
constexpr std::size_t kCrcFrame1024 = 3 + 1024 + 2;
} // namespace

void DataPhaseClock::ReceiverBytes(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] == 'C' && ++FStartChars == 2)
            FStart = Clock::now().time_since_epoch().count();
}

void DataPhaseClock::SenderBytes(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (FFrameLeft > 0) {
            --FFrameLeft;
            continue;
        }
        if (data[i] == kSoh)
            FFrameLeft = kCrcFrame128 - 1;
        else if (data[i] == kStx)
            FFrameLeft = kCrcFrame1024 - 1;
        else if (data[i] == kEot && FEnd == 0)
            FEnd = Clock::now().time_since_epoch().count();
    }
}

double DataPhaseClock::Seconds() const {
    if (FStart == 0 || FEnd == 0 || FEnd < FStart)
        return -1;
    return std::chrono::duration<double>(Clock::duration(FEnd - FStart)).count();
}
