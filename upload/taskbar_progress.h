#pragma once
// Progress on the program's launcher entry (task bar, dock) through the launcher-entry D-Bus
// protocol: the signal com.canonical.Unity.LauncherEntry.Update with the properties "progress"
// (0 to 1) and "progress-visible". Without a session bus every operation does nothing.

#include <QDBusConnection>
#include <QString>

class QWidget;

class TaskbarProgress {
public:
    // The desktop entry whose launcher shows the progress.
    static const QString ApplicationUri;

    explicit TaskbarProgress(QWidget* window,
                             const QDBusConnection& bus = QDBusConnection::sessionBus());

    bool Unsupported() const { return FUnsupported; }
    QWidget* Window() const { return FWindow; }
    int Maximum() const { return FMaximum; }

    // The value that counts as 100 %.
    void SetMaximum(int value);
    void SetValue(int value);
    // Hides the progress until the next SetValue.
    void ClearProgress(QWidget* window);

private:
    void SendUpdate(double progress, bool visible);

    QDBusConnection FBus;
    QWidget* FWindow;
    int FMaximum = 100;
    bool FUnsupported;
};
