// The RANGE constants: six two-dimensional arrays of 3 rows of 60, generated.

#include "backup/constant_names.h"

#include <iterator>

std::array<COMMAND, RANGE_NAME_COUNT + 1> RANGE_NAMES;

namespace {

constexpr int kRangeRows = 3;
constexpr int kRangeColumns = 60;

const char* const kRangeBases[] = {
    "RangeWordU value", "RangeWordU amplitude", "RangeWordU phase",
    "RangeWordI value", "RangeWordI amplitude", "RangeWordI phase",
};
// 6 bases × 3 rows × 60 columns = 1080, checked at compile time.
static_assert(std::size(kRangeBases) * kRangeRows * kRangeColumns == RANGE_NAME_COUNT);

} // namespace

// Positions follow base, then row, then column: "RangeWordU phase_1_5" lands at 2·180 + 1·60 + 5 =
// 425. Every entry keeps minVersion 0, so the MinOnly rule selects all of them.
void FillRangeNames() {
    std::size_t position = 0;
    for (const char* base : kRangeBases) {
        for (int row = 0; row < kRangeRows; ++row) {
            const std::string prefix = std::string(base) + "_" + std::to_string(row) + "_";
            for (int column = 0; column < kRangeColumns; ++column)
                RANGE_NAMES[position++] = COMMAND{prefix + std::to_string(column)};
        }
    }
    // The end entry lands at 1080, just past the last generated name.
    RANGE_NAMES[position] = COMMAND{};
}
