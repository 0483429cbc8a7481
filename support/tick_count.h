#pragma once
// The millisecond tick: a 32-bit count of a monotonic clock, wrapping after 49.7 days.

#include <cstdint>

std::uint32_t MillisecondTick();
