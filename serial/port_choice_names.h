#pragma once
// Port names COMn: their numbers and their order.

#include <QString>
#include <QStringList>

// n of "COMn" (case-sensitive prefix, decimal digits only); 0 for any other name and for a
// number above the highest port of the per-port table.
int PortNumberOf(const QString& name);

// The number after the first three characters of a minus that of b.
int CompareComPortNames(const QString& a, const QString& b);

// Ascending by CompareComPortNames; names without a number keep their order, first.
void SortComPortNames(QStringList& names);
