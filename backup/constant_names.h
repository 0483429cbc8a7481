#pragma once
// The names of the instrument's configuration constants, one table per device kind and set,
// and the choice of the names that a firmware version has.

#include <array>
#include <string>
#include <vector>

// One table entry: a constant's name and the firmware versions that have it. Versions from
// minVersion on have it, except those in the closed range skipFrom..skipTo (1000 = no end).
struct COMMAND {
    std::string name;
    double minVersion = 0;
    double skipFrom = 1000;
    double skipTo = 1000;
};

// Each table ends with an entry of empty name and default numbers after its names.
constexpr int RS_CONFIG_NAME_COUNT = 115;
constexpr int RS_CALIB_NAME_COUNT = 343;
constexpr int RANGE_NAME_COUNT = 1080;
constexpr int SG_CONFIG_NAME_COUNT = 82;
constexpr int SG_CALIB_NAME_COUNT = 324;

extern const std::vector<COMMAND> RS_CONFIG_NAMES;
extern const std::vector<COMMAND> RS_CALIB_NAMES;
extern const std::vector<COMMAND> SG_CONFIG_NAMES;
extern const std::vector<COMMAND> SG_CALIB_NAMES;
// Filled by FillRangeNames.
extern std::array<COMMAND, RANGE_NAME_COUNT + 1> RANGE_NAMES;

// Writes the generated RANGE names and the end entry; running it again gives the same table.
void FillRangeNames();

enum class VersionRule {
    MinAndGap, // minVersion <= V and V outside skipFrom..skipTo
    MinOnly,   // minVersion <= V (the generated RANGE names)
};

// The names of the first `count` entries that firmware version `version` has, in table order.
std::vector<std::string> SelectNames(const COMMAND* table, int count, double version,
                                     VersionRule rule = VersionRule::MinAndGap);

// How the tables are written down: rows of names that share their version numbers, with
// arrays given by base and size and expanded in index order, the second index fastest.
namespace constant_rows {

struct Gap {
    double from = 1000;
    double to = 1000;
};
inline constexpr Gap kNoGap{};

struct Names {
    Names(const char* scalar) : base(scalar) {}
    Names(const char* arrayBase, int rowCount, int columnCount = 0)
        : base(arrayBase), rows(rowCount), columns(columnCount) {}
    const char* base;
    int rows = 0;    // 0: a scalar
    int columns = 0; // 0: a one-dimensional array
};

struct Row {
    double minVersion;
    Gap gap;
    int count; // names the row expands to; checked when the table is built
    std::vector<Names> names;
};

// The table with its end entry; throws std::logic_error when a row's count is wrong.
std::vector<COMMAND> BuildTable(const std::vector<Row>& rows);

} // namespace constant_rows
