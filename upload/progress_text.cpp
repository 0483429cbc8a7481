/*
 * Turns the upload's byte count and its maximum into the progress text, choosing the unit from the
 * count.
 */
#include "upload/progress_text.h"

#include <cstdint>
#include <cstdio>

std::string ProgressText(int byteCount, int maximum) {
    // Wide enough for images beyond 20 MB.
    const std::int64_t percent =
        maximum > 0 ? std::int64_t(byteCount) * 100 / maximum : std::int64_t(100);
    char text[80];
    // The unit follows byteCount alone: 1023 of 3000 stays in bytes, while 1024 of 3000 reads 1kB
    // / 2kB.
    if (byteCount < 1024)
        std::snprintf(text, sizeof text, "%lld%% (%dB / %dB)", static_cast<long long>(percent),
                      byteCount, maximum);
    else
        std::snprintf(text, sizeof text, "%lld%% (%dkB / %dkB)", static_cast<long long>(percent),
                      byteCount / 1024, maximum / 1024);
    return text;
}
