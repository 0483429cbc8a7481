#pragma once
// Qt takes any tool tip that looks like markup as rich text; text from outside the program (an
// instrument's answer, a device or file name) must show as it stands and never name a file that
// the tip would then load.

#include <QString>

// The tool tip that shows text exactly as it stands; empty text gives no tool tip.
QString PlainToolTip(const QString& text);
