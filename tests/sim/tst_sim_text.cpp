/*
 * Exercises the simulator's firmware side over its text protocol. Most tests start a SimInstance
 * with the options under test, open a TestLine on its link, write CR LF terminated commands, and
 * check the answers' text, timing and order or the simulator's transcript. badCommandLines and
 * keepsAFileInPlaceOfTheLink instead run the executable directly through QProcess to check its
 * exit codes and error messages at startup. Answers are compared as exact bytes or against
 * anchored regular expressions.
 */
#include "sim_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/ioctl.h>

// The firmware side of the simulated instrument: identification, constants, line settings and
// the faults of its text protocol.
class TestSimText : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void constantValuesAreStablePerSetAndName();
    void answersOnlyAtItsOwnLineSettings_data();
    void answersOnlyAtItsOwnLineSettings();
    void silentInstrumentAnswersNothing();
    void answersTakeTheirTime_data();
    void answersTakeTheirTime();
    void lateAnswerOrder_data();
    void lateAnswerOrder();
    void exclusiveFlagOfAClosedOpenerIsCleared();
    void badCommandLines_data();
    void badCommandLines();
    void keepsAFileInPlaceOfTheLink();
};

// Patterns are anchored, so SIG.* must match from the first character and \d+ accepts only an
// all-digit value. Rows also send *idn? in lower case and SERV:CONS? calib in short form, and
// expect them to be answered.
void TestSimText::answers_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("answer"); // pattern for the whole answer before CR LF

    const QStringList rs = {"--device", "rs"};
    const QStringList sg = {"--device", "sg"};
    QTest::newRow("idn rs") << rs << QByteArray("*IDN?") << "REF.*";
    QTest::newRow("idn sg") << sg << QByteArray("*IDN?") << "SIG.*";
    QTest::newRow("idn given") << QStringList{"--idn", "Ref 5"} << QByteArray("*idn?") << "Ref 5";
    QTest::newRow("version") << QStringList{"--version", "6,11"} << QByteArray("SYST:VERS?")
                             << "6,11";
    QTest::newRow("serial") << QStringList{"--serial", "SN42"} << QByteArray("SYST:SERN?")
                            << "SN42";
    QTest::newRow("config constant")
        << rs << QByteArray("SERVice:CONStant? CONFIG,\"dos contact SU state_0\"") << "\\d+";
    QTest::newRow("short form") << rs << QByteArray("SERV:CONS? calib,\"amplitude_3\"") << "\\d+";
    QTest::newRow("range on rs") << rs
                                 << QByteArray("SERVice:CONStant? RANGE,\"RangeWordU value_0_0\"")
                                 << "\\d+";
    // The RANGE set answers on rs but, on sg, gives the same error as an unknown constant.
    QTest::newRow("range on sg") << sg
                                 << QByteArray("SERVice:CONStant? RANGE,\"RangeWordU value_0_0\"")
                                 << "ERR -224,\"Unknown constant\"";
    QTest::newRow("missing constant")
        << QStringList{"--missing-constants", "mode,ppAdr"}
        << QByteArray("SERVice:CONStant? CONFIG,\"ppAdr\"") << "ERR -224,\"Unknown constant\"";
    QTest::newRow("unknown set") << rs << QByteArray("SERVice:CONStant? FOO,\"mode\"")
                                 << "ERR -224,\"Unknown constant\"";
    // A name without quotes is refused just like an unknown one.
    QTest::newRow("unquoted name")
        << rs << QByteArray("SERVice:CONStant? CONFIG,mode") << "ERR -224,\"Unknown constant\"";
    QTest::newRow("unknown command")
        << rs << QByteArray("MEAS:VOLT?") << "ERR -113,\"Undefined header\"";
}

void TestSimText::answers() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, command);
    QFETCH(QString, answer);
    SimInstance sim(args);
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), 9600));
    line.write(command + "\r\n");
    const QByteArray got = line.readAnswer();
    QVERIFY2(got.endsWith("\r\n"), got.constData());
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(answer));
    // The pattern is matched against the answer without its CR LF, read as Latin-1.
    QVERIFY2(pattern.match(QString::fromLatin1(got.chopped(2))).hasMatch(), got.constData());
}

void TestSimText::constantValuesAreStablePerSetAndName() {
    // Each call starts a fresh simulator and asks for four constants. A failed start or open
    // returns an empty list, which the size check of 4 then reports.
    auto values = [] {
        SimInstance sim({});
        TestLine line;
        if (!sim.ready() || !line.open(sim.link(), 9600))
            return QList<QByteArray>();
        QList<QByteArray> got;
        for (const char* query :
             {"CONFIG,\"mode\"", "CONFIG,\"mode2\"", "CALIB,\"mode\"", "CONFIG,\"mode\""}) {
            line.write(QByteArray("SERVice:CONStant? ") + query + "\r\n");
            got << line.readAnswer();
        }
        return got;
    };
    const QList<QByteArray> first = values();
    QCOMPARE(first.size(), 4);
    QCOMPARE(first[3], first[0]);
    QVERIFY(first[1] != first[0]);
    QVERIFY(first[2] != first[0]);
    // A second simulator must give the same four values, so the values cannot depend on the run.
    QCOMPARE(values(), first);
}

void TestSimText::answersOnlyAtItsOwnLineSettings_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("wrongBaud");
    QTest::addColumn<int>("wrongStop");
    QTest::addColumn<int>("rightBaud");
    QTest::addColumn<int>("rightStop");

    // Each row first writes at wrong settings, then switches to the instrument's own baud rate and
    // stop bits.
    QTest::newRow("9600 instrument, 57600 line") << QStringList{} << 57600 << 1 << 9600 << 1;
    QTest::newRow("19200 instrument, 9600 line")
        << QStringList{"--baud", "19200"} << 9600 << 1 << 19200 << 1;
    QTest::newRow("two stop bits expected") << QStringList{"--stop", "2"} << 9600 << 1 << 9600 << 2;
}

// A command at the wrong settings goes unanswered; one at the right settings after it is the
// first and only answer, which shows that the first was dropped rather than answered late.
void TestSimText::answersOnlyAtItsOwnLineSettings() {
    QFETCH(QStringList, args);
    QFETCH(int, wrongBaud);
    QFETCH(int, wrongStop);
    QFETCH(int, rightBaud);
    QFETCH(int, rightStop);
    SimInstance sim(args + QStringList{"--serial", "SN7"});
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), wrongBaud, wrongStop));
    line.write("*IDN?\r\n");
    // The transcript's "ignored" line confirms the first command arrived and was dropped before
    // the settings change.
    QTRY_VERIFY_WITH_TIMEOUT(sim.transcript().contains("ignored \"*IDN?\""), 10000);
    line.setLine(rightBaud, rightStop);
    line.write("SYST:SERN?\r\n");
    QCOMPARE(line.readAnswer(), QByteArray("SN7\r\n"));
}

void TestSimText::silentInstrumentAnswersNothing() {
    SimInstance sim({"--silent"});
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), 9600));
    // Neither the query nor the reset may produce any byte within 2000 ms.
    line.write("*IDN?\r\n*RST\r\n");
    QCOMPARE(line.readFor(2000), QByteArray());
}

void TestSimText::answersTakeTheirTime_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("minMs");

    // 14 bytes in chunks of 4: the last chunk comes three gaps after the first.
    QTest::newRow("chunked answer")
        << QStringList{"--chunk-answers", "4", "--chunk-gap", "100", "--serial", "SN 1234 5678"}
        << 9600 << QByteArray("SYST:SERN?") << QByteArray("SN 1234 5678\r\n") << 300;
    // 7 bytes there and 42 back at 120 bytes per second.
    QTest::newRow("line rate") << QStringList{"--line-rate", "--baud", "1200", "--idn",
                                              QString(40, 'R')}
                               << 1200 << QByteArray("*IDN?") << QByteArray(40, 'R') + "\r\n"
                               << 49 * 1000 / 120;
    // The version, 9.50, must not arrive before the 300 ms set by --late-by.
    QTest::newRow("late answer") << QStringList{"--late-answers", "1", "--late-by", "300"} << 9600
                                 << QByteArray("SYST:VERS?") << QByteArray("9.50\r\n") << 300;
}

// The whole answer arrives, but not before its chunks or bytes have had their time.
void TestSimText::answersTakeTheirTime() {
    QFETCH(QStringList, args);
    QFETCH(int, baud);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    QFETCH(int, minMs);
    SimInstance sim(args);
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), baud));
    QElapsedTimer clock;
    // The clock starts before the command is written, so minMs covers the command's time on the
    // line as well as the answer's.
    clock.start();
    line.write(command + "\r\n");
    QCOMPARE(line.readAnswer(), answer);
    QVERIFY2(clock.elapsed() >= minMs, qPrintable(QString::number(clock.elapsed())));
}

// A pty would otherwise keep TIOCEXCL of a port that was closed, and refuse every later open
// by a normal user.
void TestSimText::lateAnswerOrder_data() {
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QByteArray>("answers");
    const QByteArray version = "9.50\r\n";
    // The sg device's identification; the --idn-first row moves it from last to first.
    const QByteArray idn = "SIG ZENTOR SIGNAL GENERATOR,SIM\r\n";
    const QByteArray serial = "123456\r\n";
    QTest::newRow("in order") << QStringList{} << version + serial + idn;
    QTest::newRow("*IDN? first") << QStringList{"--idn-first"} << idn + version + serial;
}

// The version answer is 300 ms late, and the serial number's waits behind it; "*IDN?" waits too,
// or is answered at once, ahead of both.
void TestSimText::lateAnswerOrder() {
    QFETCH(QStringList, order);
    QFETCH(QByteArray, answers);
    SimInstance sim(QStringList{"--device", "sg", "--serial", "123456", "--late-answers", "1",
                                "--late-by", "300"} +
                    order);
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), 9600));
    line.write("SYST:VERS?\r\nSYST:SERN?\r\n*IDN?\r\n");
    // All three commands go out in one write, and exactly the bytes of 1500 ms are compared, so
    // order and content must both match.
    QCOMPARE(line.readFor(1500), answers);
}

void TestSimText::exclusiveFlagOfAClosedOpenerIsCleared() {
    SimInstance sim({});
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), 9600));
    QCOMPARE(ioctl(line.fd(), TIOCEXCL), 0);
    auto exclusive = [&] {
        // The flag starts at -1, so a failed TIOCGEXCL never reads as the 0 being waited for.
        int flag = -1;
        ioctl(line.fd(), TIOCGEXCL, &flag);
        return flag;
    };
    // The test's own line stays open while it polls, so the flag it set must be cleared by the
    // simulator.
    QTRY_COMPARE_WITH_TIMEOUT(exclusive(), 0, 10000);
}

void TestSimText::badCommandLines_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // Every row expects exit code 2 and its message on standard error. 96O0 contains a letter O,
    // and --drop-rate=1.5 uses the option=value form with a rate above 1.
    QTest::newRow("no link") << QStringList{} << 2 << "--link is required";
    QTest::newRow("unknown option")
        << QStringList{"--link", "x", "--fast"} << 2 << "unknown option --fast";
    QTest::newRow("bad device") << QStringList{"--link", "x", "--device", "xy"} << 2
                                << "device must be rs or sg";
    QTest::newRow("bad number") << QStringList{"--link", "x", "--baud", "96O0"} << 2
                                << "--baud: bad value";
    QTest::newRow("missing value")
        << QStringList{"--link", "x", "--can-block"} << 2 << "--can-block needs a value";
    QTest::newRow("rate above 1") << QStringList{"--link", "x", "--drop-rate=1.5"} << 2
                                  << "--drop-rate: bad value";
}

void TestSimText::badCommandLines() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QProcess sim;
    // Run without SimInstance so the process can fail at startup. Standard error is read only
    // after it ends.
    sim.start(SimInstance::executable(), args);
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitCode(), exitCode);
    QVERIFY2(sim.readAllStandardError().contains(message.toLatin1()), qPrintable(message));
}

void TestSimText::keepsAFileInPlaceOfTheLink() {
    QTemporaryDir dir;
    const QString path = dir.filePath("COM7");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    QProcess sim;
    sim.start(SimInstance::executable(), {"--link", path});
    QVERIFY(sim.waitForFinished(10000));
    // Exit code 1 and the message are required, and the regular file must still hold its text
    // afterwards.
    QCOMPARE(sim.exitCode(), 1);
    QVERIFY(sim.readAllStandardError().contains("is not a symbolic link"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
}

QTEST_GUILESS_MAIN(TestSimText)
#include "tst_sim_text.moc"
