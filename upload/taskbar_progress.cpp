/*
 * Sends launcher-entry Update signals over a D-Bus connection: SetMaximum stores the scale,
 * SetValue turns a value into a fraction and shows it, and ClearProgress hides it. A bus that is
 * not connected at construction makes all three do nothing.
 */
#include "upload/taskbar_progress.h"

#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>

const QString TaskbarProgress::ApplicationUri = QStringLiteral("application://quorlink.desktop");

TaskbarProgress::TaskbarProgress(QWidget* window, const QDBusConnection& bus)
    : FBus(bus), FWindow(window), FUnsupported(!bus.isConnected()) {}

void TaskbarProgress::SetMaximum(int value) {
    if (!FUnsupported)
        FMaximum = value;
}

void TaskbarProgress::SetValue(int value) {
    if (FUnsupported)
        return;
    // An empty image is complete as soon as it is announced.
    const double progress =
        FMaximum > 0 ? std::clamp(static_cast<double>(value) / FMaximum, 0.0, 1.0) : 1.0;
    SendUpdate(progress, true);
}

void TaskbarProgress::ClearProgress(QWidget*) {
    // The launcher entry belongs to the whole program, whichever window asks.
    if (!FUnsupported)
        SendUpdate(0.0, false);
}

void TaskbarProgress::SendUpdate(double progress, bool visible) {
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/quorlink"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    // The application URI first, then the property map.
    update << ApplicationUri
           << QVariantMap{{QStringLiteral("progress"), progress},
                          {QStringLiteral("progress-visible"), visible}};
    FBus.send(update);
}
