// The splash screen under a real window manager (openbox on Xvfb): it takes no focus, a window
// that the user brings to the front while the program starts covers it, and it asks the window
// manager for nothing that keeps it above other windows (the splash window type, which most
// window managers keep above all others, or the "above" state).

#include "app/splash_screen.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>

namespace {

QString XProp(const QStringList& args) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), args);
    xprop.waitForFinished(5000);
    return QString::fromLatin1(xprop.readAllStandardOutput());
}

// The client windows from the bottom to the top, as the window manager stacks them.
QList<WId> StackingOrder() {
    QList<WId> windows;
    static const QRegularExpression id(QStringLiteral("0x[0-9a-f]+"));
    const QString list =
        XProp({QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    for (const QRegularExpressionMatch& match : id.globalMatch(list))
        windows.append(match.captured().toULongLong(nullptr, 16));
    return windows;
}

bool Below(const QWidget& lower, const QWidget& upper) {
    const QList<WId> order = StackingOrder();
    const qsizetype at = order.indexOf(lower.winId());
    return at >= 0 && at < order.indexOf(upper.winId());
}

// As a click on the window's task-bar entry: the window manager is asked to activate it.
bool Activate(const QWidget& window) {
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                              QString::number(window.winId())}) == 0;
}

} // namespace

class TestSplashStacking : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void splashStaysBehindTheUsersWindow();
};

void TestSplashStacking::initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display with a window manager (tests/common/with_window_manager.sh)");
}

void TestSplashStacking::splashStaysBehindTheUsersWindow() {
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.setGeometry(300, 300, 620, 300);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QVERIFY(Activate(other));
    QTRY_VERIFY(other.isActiveWindow());

    // The program starts while the user works in the other window.
    TSplashScreen splash;
    splash.move(340, 340);
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    QTRY_VERIFY(StackingOrder().contains(splash.winId()));
    QTest::qWait(200);
    QVERIFY(other.isActiveWindow());

    const QString hints =
        XProp({QStringLiteral("-id"), QString::number(splash.winId()),
               QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("_NET_WM_STATE")});
    QVERIFY2(!hints.contains(QLatin1String("_NET_WM_WINDOW_TYPE_SPLASH")), qPrintable(hints));
    QVERIFY2(!hints.contains(QLatin1String("_NET_WM_STATE_ABOVE")), qPrintable(hints));

    QVERIFY(Activate(other));
    QTRY_VERIFY2(Below(splash, other), "the splash screen stays above the user's window");
    if (qEnvironmentVariableIsSet("QUORLINK_SCREENSHOT"))
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            qEnvironmentVariable("QUORLINK_SCREENSHOT"));
}

QTEST_MAIN(TestSplashStacking)
#include "tst_splash_stacking.moc"
