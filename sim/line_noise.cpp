/*
 * Simulates received bytes being dropped or having one bit flipped, using rates and a seeded
 * generator; counts of each fault are kept for reporting.
 */
#include "sim/line_noise.h"

LineNoise::LineNoise(double dropRate, double flipRate, std::uint32_t seed)
    : dropRate_(dropRate), flipRate_(flipRate), random_(seed) {}

std::optional<std::uint8_t> LineNoise::pass(std::uint8_t byte) {
    // With both rates at zero, nothing is drawn, so the generator's sequence is left untouched.
    if (!active())
        return byte;
    if (chance_(random_) < dropRate_) {
        ++dropped_;
        return std::nullopt;
    }
    // The flip draw is taken only for bytes that were not dropped, so each byte consumes one, two
    // or three values from the generator.
    if (chance_(random_) < flipRate_) {
        ++flipped_;
        return static_cast<std::uint8_t>(byte ^ (1u << (random_() % 8)));
    }
    return byte;
}
