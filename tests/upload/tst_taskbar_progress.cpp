// The launcher-entry progress as a dock sees it on the session bus.

#include "upload/taskbar_progress.h"

#include <QDBusConnection>
#include <QWidget>
#include <QtTest>

// The arguments of one Update signal as the dock received it.
struct LauncherUpdate {
    QString Uri;
    QVariantMap Properties;
};

class TestTaskbarProgress : public QObject {
    Q_OBJECT

public slots:
    // Called for each LauncherEntry Update seen on the dock's connection. It records the updates
    // in order of arrival.
    void Update(const QString& uri, const QVariantMap& properties) {
        FUpdates.append({uri, properties});
    }

private slots:
    void initTestCase();
    void progressReachesTheLauncher();
    void noSessionBusMeansUnsupported();

private:
    QList<LauncherUpdate> FUpdates;
};

// The dock's connection gives empty service and path, so it hears Update from any sender.
void TestTaskbarProgress::initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "run under dbus-run-session");
    // A second connection, as a dock is one.
    QDBusConnection dock = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "dock");
    QVERIFY(dock.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                         QStringLiteral("Update"), this, SLOT(Update(QString, QVariantMap))));
}

void TestTaskbarProgress::progressReachesTheLauncher() {
    QWidget window;
    TaskbarProgress progress(&window);
    QVERIFY(!progress.Unsupported());
    // Before any SetMaximum, the maximum is 100.
    QCOMPARE(progress.Maximum(), 100);

    // Progress is value / maximum: 1024 / 4096 = 0.25, then 4096 / 4096 = 1.0. ClearProgress then
    // sends 0 with the bar hidden, which makes three updates.
    progress.SetMaximum(4096);
    progress.SetValue(1024);
    progress.SetValue(4096);
    progress.ClearProgress(&window);
    // Signals reach the dock's connection through the bus asynchronously, so the test waits for
    // them.
    QTRY_COMPARE(FUpdates.size(), 3);

    const QList<std::pair<double, bool>> expected{{0.25, true}, {1.0, true}, {0.0, false}};
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(FUpdates[i].Uri, QStringLiteral("application://quorlink.desktop"));
        QCOMPARE(FUpdates[i].Properties.value("progress").toDouble(), expected[i].first);
        QCOMPARE(FUpdates[i].Properties.value("progress-visible").toBool(), expected[i].second);
    }
}

void TestTaskbarProgress::noSessionBusMeansUnsupported() {
    // No bus listens at this path, so the connection is not connected.
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/quorlink-bus"), QStringLiteral("none"));
    QWidget window;
    TaskbarProgress progress(&window, none);
    QVERIFY(progress.Unsupported());
    progress.SetMaximum(10);
    progress.SetValue(5);
    progress.ClearProgress(&window);
    // Without a bus, SetMaximum(10) leaves the maximum at its default of 100.
    QCOMPARE(progress.Maximum(), 100);
}

QTEST_MAIN(TestTaskbarProgress)
#include "tst_taskbar_progress.moc"
