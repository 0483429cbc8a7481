// The identification without a window: the questions and their answers in turn against the
// simulated instrument, the watchdog, the loader's start characters, and a line nobody asked.

#include "serial/com_port_table.h"
#include "serial/identification_session.h"
#include "serial/port_session.h"
#include "tests/common/pty_pair.h"
#include "tests/sim/sim_fixture.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

// Answer travels as an argument of the Answered signal. This declaration lets QSignalSpy keep it
// in a QVariant, and lets the test read it back with value<TIdentification::Answer>().
Q_DECLARE_METATYPE(TIdentification::Answer)

class TestIdentificationSession : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void answersInTurn();
    void watchdogEndsIt();
    void loaderStartAsksAgain();
    void nothingTakenBeforeItAsks();

private:
    // The session and the identification on the link or device given, at 9600 baud; the line's
    // bytes go to the identification.
    void Start(const QString& device);

    // The port number under test. Start maps table entry 7 onto the device, and init puts the baud
    // rate into FSetup[7], so all three must name the same port.
    std::int32_t FChosen = 7;
    // Setup table indexed by port number. Only entry 7 is filled in, by init.
    PORT_SETUP_TABLE FSetup{};
    std::unique_ptr<TPortSession> FPort;
    std::unique_ptr<TIdentification> FIdentification;
};

// Runs before each test and sets the port and its rate again, so a test that changed them does not
// pass the change on to the next.
void TestIdentificationSession::init() {
    FChosen = 7;
    FSetup[7].BaudRate = 9600;
}

void TestIdentificationSession::cleanup() {
    // The identification was built on a reference to *FPort, so it is destroyed before the session
    // it refers to.
    FIdentification.reset();
    FPort.reset();
}

void TestIdentificationSession::Start(const QString& device) {
    // Entry 7 of the global port table is pointed at the simulator link or the pseudo-terminal
    // before the session is built, so the session finds that device under port 7.
    ComPortTable::Global().SetOverrides({{7, device}});
    FPort = std::make_unique<TPortSession>(FChosen, FSetup);
    FIdentification = std::make_unique<TIdentification>(*FPort);
    // bind_front fixes the identification object as the first argument, so every buffer the port
    // receives is handed to VaCommRxBuf of this identification.
    FPort->Comm().SetOnRxBuf(std::bind_front(&TIdentification::VaCommRxBuf, FIdentification.get()));
}

// The simulator, run as a signal generator, answers all three questions. Reload opens the port and
// runs the questions by itself, and the test waits up to 10 s for Finished.
void TestIdentificationSession::answersInTurn() {
    SimInstance sim({"--device", "sg"});
    QVERIFY(sim.ready());
    Start(sim.link());
    QSignalSpy answered(FIdentification.get(), &TIdentification::Answered);
    QSignalSpy kind(FIdentification.get(), &TIdentification::DeviceKindFound);
    QSignalSpy finished(FIdentification.get(), &TIdentification::Finished);

    QVERIFY(FIdentification->Reload());
    QVERIFY(FPort->OpenedForActivity());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);

    const QList<std::pair<TIdentification::Answer, QString>> expected{
        {TIdentification::Answer::Type, "SIG ZENTOR SIGNAL GENERATOR,SIM"},
        {TIdentification::Answer::Version, "9.50"},
        {TIdentification::Answer::SerialNumber, "SN 2041-0815"},
    };
    // Exactly three answers are expected, in the order they were asked. Argument 0 of each
    // emission is the kind of answer and argument 1 is its text.
    QCOMPARE(answered.count(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(answered.at(i).at(0).value<TIdentification::Answer>(), expected[i].first);
        QCOMPARE(answered.at(i).at(1).toString(), expected[i].second);
    }
    QCOMPARE(kind.count(), 1);
    QCOMPARE(kind.at(0).at(0).value<std::optional<DeviceType>>(), std::optional(SG));
    QCOMPARE(FIdentification->IdentificationLine(), "SIG ZENTOR SIGNAL GENERATOR,SIM");
    // The version answer "9.50" is read as the number 9.5.
    QCOMPARE(FIdentification->FirmwareVersion(), 9.5);
    // Stage 0 means the identification is idle again after finishing.
    QCOMPARE(FIdentification->Stage(), 0);
    // The port it opened closes again.
    QTRY_VERIFY(!FPort->IsOpen());

    // The simulator logs each command it receives as rx "...". Because idnAt must be at least 0
    // and each later position must be greater, all three commands must have been found, in the
    // order asked.
    const QByteArray transcript = sim.transcript();
    const qsizetype idnAt = transcript.indexOf("rx \"*IDN?\"");
    const qsizetype versAt = transcript.indexOf("rx \"SYST:VERS?\"");
    const qsizetype sernAt = transcript.indexOf("rx \"SYST:SERN?\"");
    QVERIFY2(idnAt >= 0 && idnAt < versAt && versAt < sernAt, transcript.constData());
}

// A silent simulator never answers, so only the watchdog can end the identification. The interval
// is shortened to 800 ms before the watchdog starts, and the 5 s wait leaves room for it to fire.
void TestIdentificationSession::watchdogEndsIt() {
    SimInstance sim({"--silent"});
    QVERIFY(sim.ready());
    Start(sim.link());
    QSignalSpy ended(FIdentification.get(), &TIdentification::EndedByWatchdog);
    FIdentification->WatchdogTimer().setInterval(800);
    FIdentification->StartWatchdog();
    QVERIFY(FIdentification->Reload());

    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    // After the watchdog fires, the stage is back at 0, neither timer still runs, and the port is
    // closed.
    QCOMPARE(FIdentification->Stage(), 0);
    QVERIFY(!FIdentification->WatchdogTimer().isActive());
    QVERIFY(!FIdentification->ReloadStepTimer().isActive());
    QTRY_VERIFY(!FPort->IsOpen());
}

// The instrument restarted into its loader in the middle: its "CC" asks the first question again.
void TestIdentificationSession::loaderStartAsksAgain() {
    // A pseudo-terminal stands in for the instrument, so the test reads each question and writes
    // each reply by hand.
    PtyPair device;
    Start(device.SlavePath());
    QSignalSpy answered(FIdentification.get(), &TIdentification::Answered);
    QVERIFY(FPort->OpenForActivity());
    FIdentification->StartIdentification();
    // ReadMaster(7) reads exactly the seven bytes of "*IDN?\r\n", so nothing else may have been
    // sent.
    QCOMPARE(device.ReadMaster(7), QByteArray("*IDN?\r\n"));
    device.WriteMaster("REF one\r\n");
    // Stage 2 follows the first answer, and the second question, SYST:VERS? (12 bytes with CR LF),
    // is then sent.
    QTRY_COMPARE(FIdentification->Stage(), 2);
    QCOMPARE(device.ReadMaster(12), QByteArray("SYST:VERS?\r\n"));

    // The loader's "CC" comes with no line end. It puts the stage back to 1 and sends *IDN? again.
    device.WriteMaster("CC");
    QTRY_COMPARE(FIdentification->Stage(), 1);
    QCOMPARE(device.ReadMaster(7), QByteArray("*IDN?\r\n"));
    device.WriteMaster("SIG two\r\n");
    QTRY_COMPARE(FIdentification->Stage(), 2);
    // The newest Answered carries the reply to the repeated question, without its CR LF.
    QCOMPARE(answered.last().at(1).toString(), QStringLiteral("SIG two"));
}

// Bytes from the line before a question, or after the identification has ended, are nobody's.
void TestIdentificationSession::nothingTakenBeforeItAsks() {
    PtyPair device;
    Start(device.SlavePath());
    QSignalSpy answered(FIdentification.get(), &TIdentification::Answered);
    QVERIFY(FPort->OpenForActivity());

    // Before any question, a full line and a "CC" arrive. No answer results, the stage stays 0,
    // and the reply buffer holds no partial line.
    device.WriteMaster("REF one\r\nCC");
    // The wait gives the event loop time to deliver the written bytes.
    QTest::qWait(300);
    QVERIFY(answered.isEmpty());
    QCOMPARE(FIdentification->Stage(), 0);
    QVERIFY(!FIdentification->Replies().LineUnderWay());

    FIdentification->StartIdentification();
    QCOMPARE(device.ReadMaster(7), QByteArray("*IDN?\r\n"));
    // The identification is ended after its first question, so a later "CC" must not start it
    // again.
    FIdentification->End();
    device.WriteMaster("CC");
    QTest::qWait(300);
    QVERIFY(answered.isEmpty());
    // Nothing asked again.
    QCOMPARE(device.ReadMaster(1, 200), QByteArray());
}

QTEST_GUILESS_MAIN(TestIdentificationSession)
#include "tst_identification_session.moc"
