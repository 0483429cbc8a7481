/*
 * Drives an X desktop through the xdotool program, running each call as a child process bounded by
 * one shared deadline. ActivateWindow finds and focuses a window by its exact title and retries
 * until the deadline. PressKeyIn and DoubleClickIn activate the window first and then send their
 * input, so the input lands in that window.
 */
#include "tests/common/desktop_input.h"

#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>

bool XdoTool(const QStringList& arguments, const QDeadlineTimer& deadline) {
    QProcess tool;
    tool.start("xdotool", arguments);
    // remainingTime is -1 for a forever deadline, and waitForFinished takes that as no timeout. On
    // a timeout the process is killed and reaped before the QProcess leaves scope.
    if (!tool.waitForFinished(static_cast<int>(deadline.remainingTime()))) {
        tool.kill();
        tool.waitForFinished();
        return false;
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

QString ActivateWindow(const QString& title, const QDeadlineTimer& deadline) {
    while (!deadline.hasExpired()) {
        QProcess search;
        // The title is escaped and anchored, so it must match the whole window name and not a part
        // of it. --sync makes xdotool wait until such a window exists.
        search.start("xdotool", {"search", "--sync", "--onlyvisible", "--name",
                                 '^' + QRegularExpression::escape(title) + '$'});
        if (!search.waitForFinished(static_cast<int>(deadline.remainingTime()))) {
            search.kill();
            search.waitForFinished();
            return {};
        }
        // When several windows match, only the window id on the first line is used.
        const QString window =
            QString::fromLatin1(search.readAllStandardOutput()).section('\n', 0, 0);
        // A window just mapped may not be the window manager's yet, and then cannot be activated:
        // each try gets a few seconds, and the next one finds it again.
        const QDeadlineTimer attempt(std::min<qint64>(deadline.remainingTime(), 3000));
        if (!window.isEmpty() && XdoTool({"windowactivate", "--sync", window}, attempt))
            return window;
        QThread::msleep(100);
    }
    return {};
}

bool PressKeyIn(const QString& title, const QString& key, const QDeadlineTimer& deadline) {
    const QString window = ActivateWindow(title, deadline);
    return !window.isEmpty() && XdoTool({"key", "--clearmodifiers", key}, deadline);
}

bool DoubleClickIn(const QString& title, int x, int y, const QDeadlineTimer& deadline) {
    const QString window = ActivateWindow(title, deadline);
    if (window.isEmpty())
        return false;
    QProcess geometry;
    geometry.start("xdotool", {"getwindowgeometry", "--shell", window});
    if (!geometry.waitForFinished(static_cast<int>(deadline.remainingTime())))
        return false;
    int width = 0;
    int height = 0;
    for (const QString& line : QString::fromLatin1(geometry.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("WIDTH="))
            width = line.mid(6).toInt();
        else if (line.startsWith("HEIGHT="))
            height = line.mid(7).toInt();
    }
    if (width <= 0 || height <= 0)
        return false;
    // A negative coordinate counts back from the edge: with a width of 200, x = -10 moves the
    // pointer to 190.
    return XdoTool({"mousemove", "--window", window, QString::number(x < 0 ? width + x : x),
                    QString::number(y < 0 ? height + y : y)},
                   deadline) &&
           XdoTool({"click", "--repeat", "2", "--delay", "80", "1"}, deadline);
}
