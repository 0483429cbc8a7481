// The window's states against what the README promises: which actions each state takes, and the
// controls each shows.

#include "app/window_state.h"

#include <QtTest>

#include <array>

namespace {

constexpr std::array kStates{
    WindowState::Idle,
    WindowState::Identifying,
    WindowState::Resetting,
    WindowState::Transferring,
    WindowState::SendingImage,
    WindowState::Stopping,
    WindowState::StartingFirmware,
    WindowState::ReadingOut,
    WindowState::Closing,
};

constexpr std::array kActions{
    UserAction::Start,        UserAction::Stop,
    UserAction::Reload,       UserAction::CancelIdentification,
    UserAction::PortSettings, UserAction::ChoosePort,
    UserAction::ChooseDevice, UserAction::ChooseFile,
    UserAction::Backup,       UserAction::About,
};

} // namespace

class TestWindowState : public QObject {
    Q_OBJECT

private slots:
    void actionsOfEachState_data();
    void actionsOfEachState();
    void controlsFollowTheActions();
    void controlsOfEachState_data();
    void controlsOfEachState();
};

void TestWindowState::actionsOfEachState_data() {
    QTest::addColumn<int>("state");
    // One letter per action in the order of kActions, '.' where the action is refused:
    // Start, Stop, Reload, Cancel, port settings, Port list, Device list, File, Backup, About.
    QTest::addColumn<QString>("taken");

    // Idle: everything but Stop and the cancel of an identification.
    QTest::newRow("idle") << int(WindowState::Idle) << QStringLiteral("S.R.PPDFBA");
    // Identifying: the lists, the file and the port settings wait; Start ends the identification.
    QTest::newRow("identifying") << int(WindowState::Identifying) << QStringLiteral("S..C.....A");
    // An upload: only Stop before the loader has asked for the image, and the About box.
    QTest::newRow("resetting") << int(WindowState::Resetting) << QStringLiteral(".S.......A");
    QTest::newRow("transferring") << int(WindowState::Transferring) << QStringLiteral(".S.......A");
    QTest::newRow("sending the image")
        << int(WindowState::SendingImage) << QStringLiteral(".........A");
    QTest::newRow("stopping") << int(WindowState::Stopping) << QStringLiteral(".........A");
    QTest::newRow("starting the new firmware")
        << int(WindowState::StartingFirmware) << QStringLiteral(".........A");
    QTest::newRow("reading out") << int(WindowState::ReadingOut) << QStringLiteral(".........A");
    // Closing: nothing, not even the About box, which the close would pull away.
    QTest::newRow("closing") << int(WindowState::Closing) << QStringLiteral("..........");
}

void TestWindowState::actionsOfEachState() {
    QFETCH(int, state);
    QFETCH(QString, taken);

    QCOMPARE(taken.size(), qsizetype(kActions.size()));
    for (std::size_t i = 0; i < kActions.size(); ++i) {
        const bool expected = taken.at(qsizetype(i)) != '.';
        QVERIFY2(StateAllows(WindowState(state), kActions[i]) == expected,
                 qPrintable(QStringLiteral("action %1").arg(i)));
    }
}

// No control is enabled for an action its state refuses, whatever the window knows.
void TestWindowState::controlsFollowTheActions() {
    for (const WindowState state : kStates) {
        for (int bits = 0; bits < 8; ++bits) {
            const WindowFacts facts{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
            const ControlStates c = ControlsFor(state, facts);
            const auto allows = [state](UserAction action) { return StateAllows(state, action); };
            const QByteArray where =
                QByteArray::number(int(state)) + '/' + QByteArray::number(bits);
            QVERIFY2(!c.portList || allows(UserAction::ChoosePort), where);
            QVERIFY2(!c.deviceList || allows(UserAction::ChooseDevice), where);
            QVERIFY2(!c.fileName || allows(UserAction::ChooseFile), where);
            QVERIFY2(!c.browse || allows(UserAction::ChooseFile), where);
            QVERIFY2(!c.portSettings || allows(UserAction::PortSettings), where);
            QVERIFY2(!c.reload || allows(UserAction::Reload), where);
            QVERIFY2(!c.backup || (allows(UserAction::Backup) && facts.deviceAnswered), where);
            if (c.start) {
                QVERIFY2(c.startCaption != StartCaption::Wait, where);
                QVERIFY2(allows(c.startCaption == StartCaption::Stop ? UserAction::Stop
                                                                     : UserAction::Start),
                         where);
            }
        }
    }
}

void TestWindowState::controlsOfEachState_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("start");
    QTest::addColumn<int>("caption");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<bool>("labelsHold");

    // A port is chosen, a package accepted and the instrument answered.
    QTest::newRow("idle") << int(WindowState::Idle) << true << int(StartCaption::Start) << true
                          << true;
    QTest::newRow("identifying") << int(WindowState::Identifying) << true
                                 << int(StartCaption::Start) << false << true;
    // From the reset on, the instrument is in its loader: its old answers no longer hold.
    QTest::newRow("resetting") << int(WindowState::Resetting) << true << int(StartCaption::Stop)
                               << false << false;
    QTest::newRow("transferring") << int(WindowState::Transferring) << true
                                  << int(StartCaption::Stop) << false << false;
    QTest::newRow("sending the image")
        << int(WindowState::SendingImage) << false << int(StartCaption::Wait) << false << false;
    QTest::newRow("stopping") << int(WindowState::Stopping) << false << int(StartCaption::Start)
                              << false << false;
    QTest::newRow("starting the new firmware")
        << int(WindowState::StartingFirmware) << false << int(StartCaption::Wait) << false << false;
    QTest::newRow("reading out") << int(WindowState::ReadingOut) << false
                                 << int(StartCaption::Start) << false << true;
    QTest::newRow("closing") << int(WindowState::Closing) << false << int(StartCaption::Start)
                             << false << true;
}

void TestWindowState::controlsOfEachState() {
    QFETCH(int, state);
    QFETCH(bool, start);
    QFETCH(int, caption);
    QFETCH(bool, backup);
    QFETCH(bool, labelsHold);

    const ControlStates c = ControlsFor(WindowState(state), {true, true, true});
    QCOMPARE(c.start, start);
    QCOMPARE(int(c.startCaption), caption);
    QCOMPARE(c.backup, backup);
    QCOMPARE(c.deviceLabelsHold, labelsHold);
    // With no port the file and the readout are out of reach; Start needs a file.
    const ControlStates noPort = ControlsFor(WindowState::Idle, {false, true, true});
    QVERIFY(!noPort.fileName && !noPort.browse && !noPort.backup);
    QVERIFY(noPort.portList);
    QVERIFY(!ControlsFor(WindowState::Idle, {true, false, true}).start);
}

QTEST_APPLESS_MAIN(TestWindowState)
#include "tst_window_state.moc"
