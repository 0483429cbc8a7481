// The Qt platforms an unattended run asks for: a display that cannot be opened must leave the
// offscreen platform to fall back on, and no wayland platform, whose lost compositor ends the
// process without its exit handlers.

#include "app/process_entry.h"

#include <QtTest>

class TestProcessEntry : public QObject {
    Q_OBJECT

private slots:
    void unattendedPlatformList_data();
    void unattendedPlatformList();
};

void TestProcessEntry::unattendedPlatformList_data() {
    QTest::addColumn<QString>("chosen"); // QT_QPA_PLATFORM
    QTest::addColumn<bool>("x11Display");
    QTest::addColumn<QString>("list");
    QTest::newRow("no display") << "" << false << "offscreen";
    QTest::newRow("X11 display") << "" << true << "xcb;offscreen";
    QTest::newRow("platform chosen") << "xcb" << true << "xcb;offscreen";
    // A compositor that goes away would end the run without its summary: XWayland's X server
    // serves the run instead, or no display at all.
    QTest::newRow("wayland chosen, X11 beside it") << "wayland" << true << "xcb;offscreen";
    QTest::newRow("wayland chosen alone") << "wayland-egl" << false << "offscreen";
    QTest::newRow("wayland among those chosen")
        << "wayland:foo;xcb:bar" << true << "xcb:bar;offscreen";
    QTest::newRow("offscreen chosen") << "offscreen" << true << "offscreen";
    QTest::newRow("minimal among those chosen")
        << "xcb;minimal:enable_fonts" << true << "xcb;minimal:enable_fonts";
}

void TestProcessEntry::unattendedPlatformList() {
    QFETCH(QString, chosen);
    QFETCH(bool, x11Display);
    QFETCH(QString, list);
    QCOMPARE(QString::fromStdString(UnattendedPlatformList(chosen.toStdString(), x11Display)),
             list);
}

QTEST_GUILESS_MAIN(TestProcessEntry)
#include "tst_process_entry.moc"
