// The Qt platforms an unattended run asks for: a display that cannot be opened must leave the
// offscreen platform to fall back on.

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
    QTest::addColumn<bool>("waylandDisplay");
    QTest::addColumn<QString>("list");
    QTest::newRow("no display") << "" << false << false << "offscreen";
    QTest::newRow("X11 display") << "" << true << false << "xcb;offscreen";
    QTest::newRow("Wayland with X11 beside it") << "" << true << true << "wayland;xcb;offscreen";
    QTest::newRow("platform chosen") << "xcb" << true << false << "xcb;offscreen";
    QTest::newRow("chosen with arguments")
        << "wayland:foo;xcb" << true << true << "wayland:foo;xcb;offscreen";
    QTest::newRow("offscreen chosen") << "offscreen" << true << false << "offscreen";
    QTest::newRow("minimal among those chosen")
        << "xcb;minimal:enable_fonts" << true << false << "xcb;minimal:enable_fonts";
}

void TestProcessEntry::unattendedPlatformList() {
    QFETCH(QString, chosen);
    QFETCH(bool, x11Display);
    QFETCH(bool, waylandDisplay);
    QFETCH(QString, list);
    QCOMPARE(QString::fromStdString(
                 UnattendedPlatformList(chosen.toStdString(), x11Display, waylandDisplay)),
             list);
}

QTEST_GUILESS_MAIN(TestProcessEntry)
#include "tst_process_entry.moc"
