// The command line: what each token means, and the window it leaves, with COM7 on a pty.

#include "app/command_line.h"
#include "app/program_state.h"
#include "tests/common/pty_pair.h"
#include "tests/common/scoped_locale.h"
#include "tests/portchoice/window_fixture.h"

#include <QtTest>

#include <memory>

namespace {

// The window after start-up: the selected port and what port 7's row and the component hold.
struct StartState {
    // The defaults describe a start with no arguments and the stored Port=7: COM7 selected and row
    // 7 as the fixture writes it, at 9600 baud.
    QString selected = "COM7";
    int baudRate = 9600; // row 7
    // databits, parity and stopBit hold the values stored in the row, not bit counts: -dat5 gives
    // 1 and -dat7 gives 3.
    int databits = 4;
    int parity = 0;
    int stopBit = 0;
    // The rate of the port component, which can differ from row 7: with -comX no port is chosen
    // and the component stays at 57600.
    TVaBaudrate componentRate = br9600;
    QString device = "Reference Standard";
    std::string firmware = {};
    bool noScan = false;
    // 40 comes from the stored key; rows whose keys leave it out, or that pass -max outside the
    // accepted range, expect 32.
    int maxPortNumb = 40;
    QString box = {}; // text of the one message box shown, if any
    // Whether the port component ended active, as -o1 asks.
    bool open = false;
};

} // namespace

// Lets a StartState travel in a QTest data column.
Q_DECLARE_METATYPE(StartState)

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void parseOption_data();
    void parseOption();
    void startState_data();
    void startState();
    void positionalFormUnderTurkishLocale();

private:
    void CheckStartState(const QStringList& arguments, const QByteArray& portKeys,
                         const StartState& expected);

    // Reset in cleanup, the window before the pty that its COM7 points at.
    std::unique_ptr<WindowFixture> FFixture;
    std::unique_ptr<PtyPair> FPty;
};

// Resets the window, the pty and the program-wide state that start-up writes, so one row's
// arguments do not reach the next.
void TestCommandLine::cleanup() {
    FFixture.reset();
    FPty.reset();
    CommandLineTokens.clear();
    FirmwarePath.clear();
    UnattendedOutcome = {};
    NoScan = false;
}

// Single tokens through ParseOption: a value it does not accept maps to a fallback (-b14400 to
// 57600, -p7 to 0), a missing or blank-separated value is an error, and an upper-case option is
// none.
void TestCommandLine::parseOption_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("meaning"); // kind=value, "none" or "error"

    QTest::newRow("-b9600") << "-b9600"
                            << "BaudRate=9600";
    QTest::newRow("/b9600") << "/b9600"
                            << "BaudRate=9600";
    QTest::newRow("-b14400") << "-b14400"
                             << "BaudRate=57600";
    QTest::newRow("-b57600") << "-b57600"
                             << "BaudRate=57600";
    QTest::newRow("-b115200") << "-b115200"
                              << "BaudRate=115200";
    QTest::newRow("-b without value") << "-b"
                                      << "error";
    QTest::newRow("-b with blank") << "-b 9600"
                                   << "error";
    QTest::newRow("-dat9") << "-dat9"
                           << "DataBits=4";
    QTest::newRow("-dat3") << "-dat3"
                           << "DataBits=4";
    QTest::newRow("-dat5") << "-dat5"
                           << "DataBits=1";
    QTest::newRow("-s5") << "-s5"
                         << "StopBits=0";
    QTest::newRow("-s1") << "-s1"
                         << "StopBits=1";
    QTest::newRow("-p7") << "-p7"
                         << "Parity=0";
    QTest::newRow("-p4") << "-p4"
                         << "Parity=4";
    QTest::newRow("-dev1x") << "-dev1x"
                            << "Device=1";
    QTest::newRow("-dev2") << "-dev2"
                           << "Device=0";
    QTest::newRow("-dev alone") << "-dev"
                                << "error";
    QTest::newRow("-oX") << "-oX"
                         << "error";
    QTest::newRow("-o1") << "-o1"
                         << "Open=1";
    // Everything after -fw, blanks included, is the path; -fw alone gives an empty path rather
    // than an error.
    QTest::newRow("-fw path") << "-fw/tmp/a b.zip"
                              << "Firmware=/tmp/a b.zip";
    QTest::newRow("-fw empty") << "-fw"
                               << "Firmware=";
    QTest::newRow("case counts") << "-B9600"
                                 << "none";
    QTest::newRow("-com is read earlier") << "-com3"
                                          << "none";
}

void TestCommandLine::parseOption() {
    QFETCH(QString, token);
    QFETCH(QString, meaning);

    // Indexed by option->kind, so the order must follow the enumeration's.
    static const char* const kKinds[] = {"Device",   "Open",   "BaudRate", "DataBits",
                                         "StopBits", "Parity", "Firmware"};
    QString found;
    // A value that cannot be read throws ECommandLineError, which the row records as error.
    try {
        const auto option = ParseOption(token.toStdString());
        if (!option)
            found = "none";
        else if (option->kind == CommandLineOption::Firmware)
            found = QStringLiteral("Firmware=") + QString::fromStdString(option->path);
        else
            found = QStringLiteral("%1=%2").arg(kKinds[option->kind]).arg(option->value);
    } catch (const ECommandLineError&) {
        found = "error";
    }
    QCOMPARE(found, meaning);
}

void TestCommandLine::startState_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("portKeys");
    QTest::addColumn<StartState>("expected");

    // Port 7 and a scan limit of 40 are stored for most rows.
    const QByteArray stored = "Port=7\nMaxPortNumb=40\n";
    QTest::newRow("no arguments") << QStringList{} << stored << StartState{};
    QTest::newRow("options apply to the stored port")
        << QStringList{"-b19200", "/dat7", "-p2", "-s2", "-dev1"} << stored
        << StartState{.baudRate = 19200,
                      .databits = 3,
                      .parity = 2,
                      .stopBit = 2,
                      .componentRate = br19200,
                      .device = "Signal Generator"};
    QTest::newRow("-b14400 gives 57600") << QStringList{"-b14400"} << stored
                                         << StartState{.baudRate = 57600, .componentRate = br57600};
    // Only the first nine arguments after the program name are read: -b300 as the tenth changes
    // nothing, as the ninth it sets 300 baud.
    QTest::newRow("tenth token ignored")
        << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "-b300"} << stored
        << StartState{};
    QTest::newRow("ninth token read")
        << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "-b300"} << stored
        << StartState{.baudRate = 300, .componentRate = br300};
    // -fw followed by a blank gives an empty path and the separate path is no option, so no
    // firmware is set and the run stays interactive.
    QTest::newRow("-fw followed by a space: interactive")
        << QStringList{"-fw", "/tmp/rs_fw.zip"} << stored << StartState{};
    QTest::newRow("-max0 scans nothing")
        << QStringList{"-max0"} << stored << StartState{.noScan = true};
    QTest::newRow("-max300") << QStringList{"-max300"} << stored << StartState{.maxPortNumb = 32};
    QTest::newRow("-max-1") << QStringList{"-max-1"} << stored << StartState{.maxPortNumb = 32};
    QTest::newRow("-com7 chooses the port")
        << QStringList{"-com7"} << QByteArray("Port=3\n") << StartState{.maxPortNumb = 32};
    // With LastUsedPort=0 no port is selected, yet -b19200 still reaches the component while row 7
    // keeps 9600.
    QTest::newRow("-com7 with LastUsedPort false")
        << QStringList{"-com7", "-b19200"} << QByteArray("Port=7\nLastUsedPort=0\n")
        << StartState{.selected = "NONE", .componentRate = br19200, .maxPortNumb = 32};
    QTest::newRow("-comX is no port") << QStringList{"-comX"} << stored
                                      << StartState{.selected = "NONE", .componentRate = br57600};
    QTest::newRow("-o1 opens at the given rate")
        << QStringList{"-o1", "-b38400"} << stored
        << StartState{.baudRate = 38400, .componentRate = br38400, .open = true};
    // Positional form: port, rate, data bits, parity, stop bits and device word fill row 7, and
    // the -b300 after them is not applied; the component stays at 57600 and COM7 replaces the
    // stored Port=0.
    QTest::newRow("positional form, sig")
        << QStringList{"COM7", "19200", "3", "2", "1", "sig", "-b300"} << QByteArray("Port=0\n")
        << StartState{.baudRate = 19200,
                      .databits = 3,
                      .parity = 2,
                      .stopBit = 1,
                      .componentRate = br57600,
                      .device = "Signal Generator",
                      .maxPortNumb = 32};
    // Lower-case com7 is not matched to the listed COM7: one critical box, and the stored state
    // stands.
    QTest::newRow("positional form, port not listed")
        << QStringList{"com7", "19200", "3", "2", "1", "REF"} << stored
        << StartState{.box = "com7 port not found."};
    // Options before the faulty -b are applied and the rest are not: parity 2 is kept, -s2 is
    // lost, and the error text is shown in a box.
    QTest::newRow("-b without value: the state reached")
        << QStringList{"-p2", "-b", "-s2"} << stored
        << StartState{.parity = 2, .box = "'' is not a valid integer value"};
}

void TestCommandLine::startState() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, portKeys);
    QFETCH(StartState, expected);
    CheckStartState(arguments, portKeys, expected);
}

// Upper-cased by the locale's rules, "sig" is no "SIG" there.
void TestCommandLine::positionalFormUnderTurkishLocale() {
    const ScopedLocale turkish("tr_TR.UTF-8");
    // The test stops here on a system without this locale.
    QVERIFY(turkish.Active());
    CheckStartState({"COM7", "19200", "3", "2", "1", "sig"}, "Port=0\n",
                    StartState{.baudRate = 19200,
                               .databits = 3,
                               .parity = 2,
                               .stopBit = 1,
                               .componentRate = br57600,
                               .device = "Signal Generator",
                               .maxPortNumb = 32});
}

void TestCommandLine::CheckStartState(const QStringList& arguments, const QByteArray& portKeys,
                                      const StartState& expected) {
    // Builds an argv with a program name at index 0, as main receives it, and keeps the strings
    // alive while ExaminedTokens reads the pointers.
    std::vector<std::string> argv{"quorlink"};
    for (const QString& argument : arguments)
        argv.push_back(argument.toStdString());
    std::vector<const char*> pointers;
    for (const std::string& argument : argv)
        pointers.push_back(argument.c_str());
    // Set before the window opens, because the window's start-up state is taken from these tokens.
    CommandLineTokens = ExaminedTokens(static_cast<int>(pointers.size()), pointers.data());

    FFixture = std::make_unique<WindowFixture>();
    FPty = std::make_unique<PtyPair>();
    // Maps COM7 to the pty, adds the row's port keys and stores 9600 for port 7, which the
    // defaults expect.
    FFixture->WriteSettings("[PORTS]\nCOM7=" + FPty->SlavePath().toLocal8Bit() + "\n[PORT]\n" +
                            portKeys + "[COM]\nBaudRate7=9600\n");
    TForm_Quorlink& window = FFixture->OpenWindow();

    QCOMPARE(window.ui->ComboBox_ComTest->currentText(), expected.selected);
    // Row 7 of the window's port table, whatever port is selected.
    const PORT_SETUP& row = window.PortSetup[7];
    QCOMPARE(row.BaudRate, expected.baudRate);
    QCOMPARE(row.Databits, expected.databits);
    QCOMPARE(row.Parity, expected.parity);
    QCOMPARE(row.StopBit, expected.stopBit);
    QCOMPARE(window.PortSession().Comm().Baudrate(), expected.componentRate);
    QCOMPARE(window.ui->ComboBox_Device->currentText(), expected.device);
    QCOMPARE(FirmwarePath, expected.firmware);
    QCOMPARE(NoScan, expected.noScan);
    QCOMPARE(window.Serial.MaxPortNumb, expected.maxPortNumb);
    QCOMPARE(window.PortSession().Comm().Active(), expected.open);
    QStringList boxes;
    // Every box must be critical; the texts are compared as a list, so an extra box fails too.
    for (const MessageBoxRequest& request : FFixture->MessageBoxes) {
        QCOMPARE(request.Icon, QMessageBox::Critical);
        boxes.append(request.Text);
    }
    QCOMPARE(boxes, expected.box.isEmpty() ? QStringList() : QStringList{expected.box});
    // With no port selected the port label and status panel are not checked.
    if (expected.selected == "NONE")
        return;
    // The settings label shows the row's baud rate.
    QCOMPARE(window.ui->Label_PortSettings->text(), QString::number(expected.baudRate));
    QCOMPARE(window.ui->StatusBar1->PanelText(TPanelStatusBar::PortPanel),
             expected.open ? QStringLiteral(" COM7 opened") : QStringLiteral(" COM7 closed"));
}

QTEST_MAIN(TestCommandLine)
#include "tst_command_line.moc"
