#pragma once
// A user at an X desktop, played through xdotool: finding a window by its title, keys, clicks.

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

// Runs xdotool with the arguments; true when it succeeded before the deadline.
bool XdoTool(const QStringList& arguments, const QDeadlineTimer& deadline);

// The first visible window whose title is exactly the text, activated; empty at the deadline.
QString ActivateWindow(const QString& title, const QDeadlineTimer& deadline);

// The key (xdotool's name, e.g. "Return", "alt+F4") pressed in the window of that title.
bool PressKeyIn(const QString& title, const QString& key, const QDeadlineTimer& deadline);

// A double-click with the left button at x, y of the window of that title; a negative coordinate
// counts from its right or bottom edge.
bool DoubleClickIn(const QString& title, int x, int y, const QDeadlineTimer& deadline);
