/*
 * Builds the constant-name tables from rows that group scalar and array names under shared version
 * numbers, and picks from a table the names a firmware version has. BuildTable expands each row's
 * groups in order through Expand, checks the total against the row's declared count, copies the
 * row's versions onto every name and appends an empty end entry. SelectNames scans only the first
 * `count` entries, keeping table order.
 */
#include "backup/constant_names.h"

#include <stdexcept>

namespace constant_rows {

namespace {

// Appends names in index order, the second index fastest: ("A", 2, 3) gives A_0_0, A_0_1, A_0_2,
// A_1_0, A_1_1, A_1_2; ("A", 2) gives A_0, A_1; rows 0 gives "A" alone.
void Expand(const Names& names, std::vector<std::string>& out) {
    const std::string base = names.base;
    if (names.rows == 0) {
        out.push_back(base);
        return;
    }
    for (int i = 0; i < names.rows; ++i) {
        const std::string element = base + "_" + std::to_string(i);
        if (names.columns == 0) {
            out.push_back(element);
            continue;
        }
        for (int j = 0; j < names.columns; ++j)
            out.push_back(element + "_" + std::to_string(j));
    }
}

} // namespace

std::vector<COMMAND> BuildTable(const std::vector<Row>& rows) {
    std::vector<COMMAND> table;
    for (const Row& row : rows) {
        std::vector<std::string> names;
        for (const Names& group : row.names)
            Expand(group, names);
        // A row whose groups expand to more or fewer names than its count stops the build.
        if (static_cast<int>(names.size()) != row.count)
            throw std::logic_error("constant-name row starting with \"" + names.front() +
                                   "\" has " + std::to_string(names.size()) + " names, not " +
                                   std::to_string(row.count));
        for (std::string& name : names)
            table.push_back({std::move(name), row.minVersion, row.gap.from, row.gap.to});
    }
    table.push_back(COMMAND{});
    return table;
}

} // namespace constant_rows

std::vector<std::string> SelectNames(const COMMAND* table, int count, double version,
                                     VersionRule rule) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const COMMAND& entry = table[i];
        const bool released = entry.minVersion <= version;
        // The gap is closed: with skipFrom 2.0 and skipTo 2.5, versions 2.0 and 2.5 lack the name
        // and 2.6 has it.
        const bool outsideGap = version < entry.skipFrom || version > entry.skipTo;
        if (released && (rule == VersionRule::MinOnly || outsideGap))
            names.push_back(entry.name);
    }
    return names;
}
