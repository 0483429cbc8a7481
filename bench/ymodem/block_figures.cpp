/*
 * Reduces a series of times to summary figures, sorting its own copy of the input; an empty series
 * leaves every figure at zero.
 */
#include "bench/ymodem/block_figures.h"

#include <algorithm>
#include <cmath>
#include <numeric>

BlockFigures FiguresOf(std::vector<double> ms) {
    BlockFigures f;
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    const auto at = [&ms](double q) {
        // Picks the sorted element at the rounded index q·(n−1): with 5 values the median is index
        // 2, and p90 is lround(3.6) = 4, the largest.
        return ms[static_cast<std::size_t>(std::lround(q * static_cast<double>(ms.size() - 1)))];
    };
    f.count = static_cast<int>(ms.size());
    f.mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
    f.median = at(0.5);
    f.p90 = at(0.9);
    f.max = ms.back();
    double squares = 0;
    for (const double v : ms)
        squares += (v - f.mean) * (v - f.mean);
    // Population deviation: divides by n, not n−1.
    f.sd = std::sqrt(squares / static_cast<double>(ms.size()));
    return f;
}
