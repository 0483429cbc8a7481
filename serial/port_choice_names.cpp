/*
 * Takes the number from a COMn name and sorts names by that number for the port list.
 */
#include "serial/port_choice_names.h"

#include "app/settings.h"

#include <algorithm>

namespace {

// The decimal number after the first three characters; 0 when there is none.
int TailNumber(const QString& name) {
    // "COM7" gives 7; "COM", "COM7a" and "COMx" give 0.
    const QString tail = name.mid(3);
    if (tail.isEmpty() ||
        !std::all_of(tail.begin(), tail.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    bool ok = false;
    const int number = tail.toInt(&ok);
    // A run of digits too long for an int fails toInt and also gives 0.
    return ok ? number : 0;
}

} // namespace

int PortNumberOf(const QString& name) {
    if (!name.startsWith(QLatin1String("COM")))
        return 0;
    const int number = TailNumber(name);
    // Numbers above the per-port table are refused, so they can never index it.
    return number <= kHighestPortNumber ? number : 0;
}

int CompareComPortNames(const QString& a, const QString& b) {
    return TailNumber(a) - TailNumber(b);
}

void SortComPortNames(QStringList& names) {
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return CompareComPortNames(a, b) < 0;
    });
}
