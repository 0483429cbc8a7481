#pragma once

#include <cstdint>
#include <optional>
#include <random>

// Line faults on received bytes: a byte may be lost, or arrive with one bit flipped. The
// sequence is fixed by the seed, so a failing run can be repeated.
class LineNoise {
public:
    LineNoise(double dropRate, double flipRate, std::uint32_t seed);

    bool active() const { return dropRate_ > 0 || flipRate_ > 0; }
    // The byte as it arrives, or nothing when it is lost.
    std::optional<std::uint8_t> pass(std::uint8_t byte);
    int dropped() const { return dropped_; }
    int flipped() const { return flipped_; }

private:
    double dropRate_;
    double flipRate_;
    std::mt19937 random_;
    std::uniform_real_distribution<double> chance_{0.0, 1.0};
    int dropped_ = 0;
    int flipped_ = 0;
};
