// Message boxes centred on the main window, and the application object's
// handling of exceptions that escape an event handler.

#include "app/message_box.h"
#include "app/quorlink_application.h"
#include "tests/common/shown_text.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

// cleanup clears the answerer, so an answerer installed by one test never answers boxes shown by a
// later one.
class TestMessageBox : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void centredBoxPosition_data();
    void centredBoxPosition();
    void realBoxIsCentredAndAnswered();
    void answererTakesTheBox();
    void exceptionInAHandlerIsShownAndTheProgramGoesOn_data();
    void exceptionInAHandlerIsShownAndTheProgramGoesOn();
};

void TestMessageBox::cleanup() {
    SetMessageBoxAnswerer({});
}

// Worked example for the even case: x = 100 + 600/2 - 200/2 = 300, and y = 50 + 400/2 - 100/2 =
// 200.
void TestMessageBox::centredBoxPosition_data() {
    QTest::addColumn<QRect>("mainWindow");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QPoint>("position");

    QTest::newRow("even sizes") << QRect(100, 50, 600, 400) << QSize(200, 100) << QPoint(300, 200);
    // Each half is rounded down on its own: 100 + 301/2 - 101/2 = 100 + 150 - 50.
    QTest::newRow("odd sizes") << QRect(100, 50, 301, 201) << QSize(101, 51) << QPoint(200, 125);
    // The result is not clamped: 10 + 200/2 - 400/2 = -90 and 10 + 100/2 - 300/2 = -90. Likewise,
    // a window partly off screen gives -500 + 150 - 50 = -400.
    QTest::newRow("box larger than the window")
        << QRect(10, 10, 200, 100) << QSize(400, 300) << QPoint(-90, -90);
    QTest::newRow("window left of the screen")
        << QRect(-500, -20, 300, 200) << QSize(100, 50) << QPoint(-400, 55);
}

void TestMessageBox::centredBoxPosition() {
    QFETCH(QRect, mainWindow);
    QFETCH(QSize, box);
    QFETCH(QPoint, position);
    QCOMPARE(CentredBoxPosition(mainWindow, box), position);
}

// ShowMessageBox blocks in the box's modal loop, so a 20 ms timer, which fires inside that loop,
// inspects the box and answers it.
void TestMessageBox::realBoxIsCentredAndAnswered() {
    QWidget mainWindow;
    mainWindow.setGeometry(120, 80, 621, 400);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));

    QPoint shownAt;
    QRect expected;
    QString shownText;
    QTimer answer;
    // The timer does nothing until a visible message box is the active modal widget; it then
    // stops, so the box is read and answered only once.
    connect(&answer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        answer.stop();
        shownAt = box->frameGeometry().topLeft();
        // The expected place comes from both frame geometries through the function tested above,
        // so a real box must land where CentredBoxPosition puts it.
        expected =
            QRect(CentredBoxPosition(mainWindow.frameGeometry(), box->frameGeometry().size()),
                  box->frameGeometry().size());
        shownText = ShownLabelText(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")));
        box->button(QMessageBox::No)->click();
    });
    answer.start(20);

    // Texts name files: markup in them is shown as it stands.
    const QString text = QStringLiteral("Really <b>/tmp/x</b>?");
    const auto result = ShowMessageBox(&mainWindow, QMessageBox::Question, text,
                                       QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(result, QMessageBox::No);
    QCOMPARE(shownText, text);
    QCOMPARE(shownAt, expected.topLeft());
}

// With an answerer set, the answerer alone gives the result: the window is never shown, and its
// return value comes back unchanged from ShowMessageBox.
void TestMessageBox::answererTakesTheBox() {
    QList<MessageBoxRequest> asked;
    SetMessageBoxAnswerer([&asked](const MessageBoxRequest& request) {
        asked << request;
        return QMessageBox::Yes;
    });
    QWidget mainWindow;
    QCOMPARE(ShowMessageBox(&mainWindow, QMessageBox::Warning, "Overwrite?",
                            QMessageBox::Yes | QMessageBox::No),
             QMessageBox::Yes);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].Icon, QMessageBox::Warning);
    QCOMPARE(asked[0].Text, QString("Overwrite?"));
    QCOMPARE(asked[0].Buttons, QMessageBox::Yes | QMessageBox::No);
}

void TestMessageBox::exceptionInAHandlerIsShownAndTheProgramGoesOn_data() {
    QTest::addColumn<bool>("standardException");
    QTest::addColumn<QString>("shown");
    QTest::newRow("std::exception") << true << "Port COM7 is busy";
    QTest::newRow("anything else") << false << "Unknown error.";
}

void TestMessageBox::exceptionInAHandlerIsShownAndTheProgramGoesOn() {
    QFETCH(bool, standardException);
    QFETCH(QString, shown);

    QList<MessageBoxRequest> asked;
    SetMessageBoxAnswerer([&asked](const MessageBoxRequest& request) {
        asked << request;
        return QMessageBox::Ok;
    });

    QWidget mainWindow;
    auto* button = new QPushButton("Start", &mainWindow);
    int clicks = 0;
    bool stepAfterThrowRan = false;
    // Two slots are connected to the same signal, and Qt calls them in connection order. The first
    // slot throws only on the first click.
    connect(button, &QPushButton::clicked, this, [&] {
        ++clicks;
        if (clicks == 1) {
            if (standardException)
                throw std::runtime_error("Port COM7 is busy");
            throw 42;
        }
    });
    // Records whether the second slot ran during the first click. It must not have run, because
    // the exception leaves the signal emission before it is reached.
    connect(button, &QPushButton::clicked, this, [&] { stepAfterThrowRan = clicks == 1; });
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    static_cast<TQuorlinkApplication*>(qApp)->SetMainForm(&mainWindow);

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].Icon, QMessageBox::Critical);
    QCOMPARE(asked[0].Text, shown);
    // The rest of the failed handler was skipped; the program goes on.
    QVERIFY(!stepAfterThrowRan);
    // A zero-delay timer that fires proves the event loop still dispatches events after the
    // exception.
    bool timerRan = false;
    QTimer::singleShot(0, this, [&timerRan] { timerRan = true; });
    QTRY_VERIFY(timerRan);
    // The second click throws nothing, so the click count rises to 2 and no further box is asked
    // for.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    QCOMPARE(asked.size(), 1);
}

// A custom main constructs TQuorlinkApplication instead of using QTEST_MAIN, because the exception
// test casts qApp to that type and relies on its handling of escaped exceptions.
int main(int argc, char* argv[]) {
    TQuorlinkApplication application(argc, argv);
    TestMessageBox test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_message_box.moc"
