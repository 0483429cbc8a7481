// The port list, opening and closing the port, the line settings label and the line signals,
// with pseudo-terminals standing in for the serial ports.

#include "app/program_state.h"
#include "serial/com_port_table.h"
#include "serial/port_choice_names.h"
#include "serial/tty_custom_baud.h"
#include "tests/common/pty_pair.h"
#include "tests/common/shown_text.h"
#include "window_fixture.h"

#include <QtTest>

#include <memory>

// init builds a fresh window fixture and pseudo-terminal for each test. cleanup drops them and
// resets the global values that a test may have set.
class TestPortChoice : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void portNumberOf_data();
    void portNumberOf();
    void portNamesSortByNumber();
    void portListIsSortedByNumber();
    void storedPortIsSelectedAtStart_data();
    void storedPortIsSelectedAtStart();
    void dropDownRefillsTheList();
    void openAndCloseReachTheDevice_data();
    void openAndCloseReachTheDevice();
    void failedOpenIsShown();
    void autoCloseTimerClosesThePort();
    void lineSettingsLabel_data();
    void lineSettingsLabel();
    void lineSignals();

private:
    // The window with COM7 on a pseudo-terminal, chosen at start, stored with these settings.
    TForm_Quorlink& OpenOnPty(const QByteArray& comKeys);
    void ChoosePort(const QString& name);

    std::unique_ptr<WindowFixture> FFixture;
    std::unique_ptr<PtyPair> FPty;
};

void TestPortChoice::init() {
    FFixture = std::make_unique<WindowFixture>();
    FPty = std::make_unique<PtyPair>();
}

void TestPortChoice::cleanup() {
    FFixture.reset();
    FPty.reset();
    // FirmwarePath and UnattendedOutcome are globals set by failedOpenIsShown. They are cleared so
    // the next test starts without them.
    FirmwarePath.clear();
    UnattendedOutcome = {};
}

TForm_Quorlink& TestPortChoice::OpenOnPty(const QByteArray& comKeys) {
    // [PORTS] maps COM7 to the pseudo-terminal slave, and [PORT] Port=7 chooses it. The caller's
    // [COM] keys follow, for example "BaudRate7=19200\n".
    FFixture->WriteSettings("[PORTS]\nCOM7=" + FPty->SlavePath().toLocal8Bit() +
                            "\n[PORT]\nPort=7\n[COM]\n" + comKeys);
    return FFixture->OpenWindow();
}

void TestPortChoice::ChoosePort(const QString& name) {
    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to run the
    // window's handler as a user's choice would.
    QComboBox* list = FFixture->Window().ui->ComboBox_ComTest;
    const int index = list->findText(name);
    QVERIFY(index >= 0);
    list->setCurrentIndex(index);
    emit list->activated(index);
}

void TestPortChoice::portNumberOf_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");

    // Only upper-case COM followed by digits, from 1 to 256, gives a number. Every other name
    // gives 0, which is also the number of NONE.
    QTest::newRow("COM3") << "COM3" << 3;
    QTest::newRow("COM256") << "COM256" << 256;
    QTest::newRow("above the table") << "COM257" << 0;
    QTest::newRow("lower case") << "com3" << 0;
    QTest::newRow("no number") << "COM" << 0;
    QTest::newRow("not a number") << "COM3a" << 0;
    QTest::newRow("sign") << "COM-3" << 0;
    QTest::newRow("NONE") << "NONE" << 0;
}

void TestPortChoice::portNumberOf() {
    QFETCH(QString, name);
    QTEST(PortNumberOf(name), "number");
}

void TestPortChoice::portNamesSortByNumber() {
    // A plain string sort would give COM1, COM10, COM2, COM33. The numeric order puts COM10 after
    // COM2.
    QStringList names{"COM2", "COM10", "COM1", "COM33"};
    SortComPortNames(names);
    QCOMPARE(names, (QStringList{"COM1", "COM2", "COM10", "COM33"}));
}

void TestPortChoice::portListIsSortedByNumber() {
    const QString portTen = FFixture->DeviceFile("port-ten");
    FFixture->WriteSettings("[PORTS]\nCOM10=" + QFile::encodeName(portTen) +
                            "\nCOM2=" + QFile::encodeName(FFixture->DeviceFile("port-two")) +
                            "\nCOM1=" + QFile::encodeName(FFixture->DeviceFile("port-one")) + "\n");
    TForm_Quorlink& window = FFixture->OpenWindow();
    QComboBox* list = window.ui->ComboBox_ComTest;

    // Index 0 is always NONE. Other ports may be present besides the three written, so the test
    // checks the first two names and then the order of each neighbouring pair.
    QCOMPARE(list->itemText(0), QStringLiteral("NONE"));
    QStringList names;
    for (int i = 1; i < list->count(); ++i)
        names.append(list->itemText(i));
    QCOMPARE(names.mid(0, 2), (QStringList{"COM1", "COM2"}));
    QVERIFY(names.contains("COM10"));
    for (int i = 1; i < names.size(); ++i)
        QVERIFY2(CompareComPortNames(names[i - 1], names[i]) < 0, qPrintable(names.join(' ')));
    // The tooltip of each entry is its device path, compared as Qt would show it.
    QCOMPARE(ShownText(list->itemData(list->findText("COM10"), Qt::ToolTipRole).toString(),
                       Qt::AutoText),
             portTen);
}

void TestPortChoice::storedPortIsSelectedAtStart_data() {
    QTest::addColumn<QByteArray>("portKeys");
    QTest::addColumn<QString>("selected");

    // Port=77 has no entry in [PORTS], LastUsedPort=0 ignores the stored port, and an empty [PORT]
    // stores none. All three end on NONE.
    QTest::newRow("stored port present") << QByteArray("Port=7\n") << "COM7";
    QTest::newRow("stored port gone") << QByteArray("Port=77\n") << "NONE";
    QTest::newRow("last used port off") << QByteArray("Port=7\nLastUsedPort=0\n") << "NONE";
    QTest::newRow("no port stored") << QByteArray() << "NONE";
}

void TestPortChoice::storedPortIsSelectedAtStart() {
    QFETCH(QByteArray, portKeys);
    QFETCH(QString, selected);

    FFixture->WriteSettings("[PORTS]\nCOM7=" + FPty->SlavePath().toLocal8Bit() + "\n[PORT]\n" +
                            portKeys);
    TForm_Quorlink& window = FFixture->OpenWindow();
    QCOMPARE(window.ui->ComboBox_ComTest->currentText(), selected);

    // NONE gives port number 0. The panels are hidden and the file name is disabled exactly when
    // no port is chosen, and the port is not opened at start either way.
    const bool none = selected == "NONE";
    QCOMPARE(window.Serial.Port, PortNumberOf(selected));
    QCOMPARE(window.ui->Panel3->isHidden(), none);
    QCOMPARE(window.ui->Label_PortSettings->isHidden(), none);
    QCOMPARE(window.ui->AdvGlowButton_ComTestLineSetup->isHidden(), none);
    QCOMPARE(window.ui->Edit_FileName->isEnabled(), !none);
    QVERIFY(!window.ui->AdvGlowButton_Start->isEnabled());
    QCOMPARE(window.ui->StatusBar1->PanelText(TPanelStatusBar::PortPanel),
             none ? QString() : QStringLiteral(" COM7 closed"));
    QCOMPARE(window.ui->StatusBar1->PanelImage(TPanelStatusBar::PortPanel),
             none ? int(NoImage) : int(PortClosedImage));
    QVERIFY(!window.PortSession().Comm().Active());
}

void TestPortChoice::dropDownRefillsTheList() {
    TForm_Quorlink& window = OpenOnPty("");
    QComboBox* list = window.ui->ComboBox_ComTest;

    const QString plugged = FFixture->DeviceFile("port-new");
    // A new port is added to the global table. Opening the drop-down refills the list, keeps COM7
    // selected and sorts COM200 after it.
    ComPortTable::Global().SetEntry(200, plugged);
    list->showPopup();
    list->hidePopup();
    QCOMPARE(list->currentText(), QStringLiteral("COM7"));
    QVERIFY(list->findText("COM200") > list->findText("COM7"));

    // A port whose device went away leaves the list, and nothing selected if it was chosen.
    ChoosePort("COM200");
    // Once the device file is gone, the next refill drops COM200. Because it was the chosen port,
    // nothing stays selected.
    QVERIFY(QFile::remove(plugged));
    list->showPopup();
    list->hidePopup();
    QCOMPARE(list->currentIndex(), -1);
    QCOMPARE(list->findText("COM200"), -1);
    QVERIFY(list->findText("COM7") > 0);
}

void TestPortChoice::openAndCloseReachTheDevice_data() {
    QTest::addColumn<QByteArray>("comKeys");
    QTest::addColumn<int>("lineRate");
    QTest::addColumn<QString>("label");

    // 14400 reaches the line although the dialog does not offer it. 1000 only changes the label
    // while the line keeps 57600. With no rate stored, the defaults give 57600.
    QTest::newRow("19200") << QByteArray("BaudRate7=19200\n") << 19200 << "19200";
    QTest::newRow("14400 has no dialog entry but applies")
        << QByteArray("BaudRate7=14400\n") << 14400 << "14400";
    QTest::newRow("1000 leaves the rate in force")
        << QByteArray("BaudRate7=1000\n") << 57600 << "1000";
    QTest::newRow("not stored: defaults") << QByteArray("Device7=1\n") << 57600 << "57600";
}

void TestPortChoice::openAndCloseReachTheDevice() {
    QFETCH(QByteArray, comKeys);
    QFETCH(int, lineRate);
    QFETCH(QString, label);

    TForm_Quorlink& window = OpenOnPty(comKeys);
    QCOMPARE(window.ui->Label_PortSettings->text(), label);

    window.PortSession().OpenPort();
    QVERIFY(window.PortSession().IsOpen());
    QVERIFY(window.PortSession().Comm().Active());
    QCOMPARE(window.ui->StatusBar1->PanelText(TPanelStatusBar::PortPanel),
             QStringLiteral(" COM7 opened"));
    QCOMPARE(window.ui->StatusBar1->PanelImage(TPanelStatusBar::PortPanel), int(PortOpenImage));
    // Reads the rate actually set on the line from the master side of the pseudo-terminal.
    QCOMPARE(ReadBaudRate(FPty->Master()), lineRate);
    // The text arriving at the master shows that the port really opened on the pseudo-terminal.
    QVERIFY(window.PortSession().Comm().WriteText("*IDN?\r\n"));
    QCOMPARE(FPty->ReadMaster(7), QByteArray("*IDN?\r\n"));

    // Choosing NONE closes the port.
    ChoosePort("NONE");
    QVERIFY(!window.PortSession().IsOpen());
    QVERIFY(!window.PortSession().Comm().Active());
    QCOMPARE(window.ui->StatusBar1->PanelText(TPanelStatusBar::PortPanel), QString());
}

void TestPortChoice::failedOpenIsShown() {
    // The device goes away between listing and opening. Its name is shown as it stands.
    const QString unplugged = FFixture->DeviceFile("<b>port-eight");
    FFixture->WriteSettings("[PORTS]\nCOM8=" + QFile::encodeName(unplugged) + "\n[PORT]\nPort=8\n");
    TForm_Quorlink& window = FFixture->OpenWindow();
    QCOMPARE(window.ui->ComboBox_ComTest->currentText(), QStringLiteral("COM8"));
    QCOMPARE(ShownText(window.ui->ComboBox_ComTest->toolTip(), Qt::AutoText), unplugged);
    QVERIFY(QFile::remove(unplugged));
    FirmwarePath = "firmware.zip";

    window.PortSession().OpenPort();
    QVERIFY(!window.PortSession().IsOpen());
    const QString message = window.ui->StatusBar1->PanelText(TPanelStatusBar::MessagePanel);
    QCOMPARE(message, "Specified device not found (COM8: " + unplugged + ").");
    // Every status-bar label holding the message must display exactly that text, with no markup
    // applied.
    for (const QLabel* panel : window.ui->StatusBar1->findChildren<QLabel*>()) {
        if (panel->text() == message)
            QCOMPARE(ShownLabelText(panel), message);
    }
    QCOMPARE(window.ui->StatusBar1->PanelImage(TPanelStatusBar::MessagePanel), int(MessageImage));
    QCOMPARE(window.ui->StatusBar1->PanelText(TPanelStatusBar::PortPanel),
             QStringLiteral(" COM8 not available"));
    QCOMPARE(window.ui->StatusBar1->PanelImage(TPanelStatusBar::PortPanel), int(PortClosedImage));
    // An unattended run ends with its exit code.
    QCOMPARE(UnattendedOutcome.ExitCode(), -1);
    QCOMPARE(QString::fromStdString(UnattendedOutcome.Cause()), message);
    QVERIFY(window.UnattendedRun().Timer_TerminateApplication.isActive());
    // Stopped here so the timer does not end the test process.
    window.UnattendedRun().Timer_TerminateApplication.stop();
}

void TestPortChoice::autoCloseTimerClosesThePort() {
    TForm_Quorlink& window = OpenOnPty("");
    window.PortSession().OpenPort();
    QVERIFY(window.PortSession().Comm().Active());

    // The timer runs with its own interval, and the port must close within 10 s. After firing, the
    // timer is no longer active.
    window.PortSession().AutoCloseTimer().start();
    QTRY_VERIFY_WITH_TIMEOUT(!window.PortSession().Comm().Active(), 10000);
    QVERIFY(!window.PortSession().AutoCloseTimer().isActive());
    QVERIFY(!window.PortSession().IsOpen());
    QCOMPARE(window.ui->StatusBar1->PanelText(TPanelStatusBar::PortPanel),
             QStringLiteral(" COM7 closed"));
}

void TestPortChoice::lineSettingsLabel_data() {
    QTest::addColumn<int>("baudrate");
    QTest::addColumn<int>("parity");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("offset");

    // Only 57600 without parity is shown in a normal font, and every other setting is bold. offset
    // is the distance from the label's left edge to the setup button, for example 84 for "57600"
    // in a normal font and 80 for "115200" in bold.
    QTest::newRow("57600 8N1") << int(br57600) << int(paNone) << "57600" << false << 84;
    QTest::newRow("115200") << int(br115200) << int(paNone) << "115200" << true << 80;
    QTest::newRow("19200") << int(br19200) << int(paNone) << "19200" << true << 83;
    QTest::newRow("9600") << int(br9600) << int(paNone) << "9600" << true << 86;
    QTest::newRow("300") << int(br300) << int(paNone) << "300" << true << 89;
    QTest::newRow("57600 even parity") << int(br57600) << int(paEven) << "57600" << true << 83;
}

void TestPortChoice::lineSettingsLabel() {
    QFETCH(int, baudrate);
    QFETCH(int, parity);
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QFETCH(int, offset);

    TForm_Quorlink& window = FFixture->OpenWindow();
    // The rate and parity are set on the port object directly. ShowLineSettings then lays out the
    // label from them and the given text.
    window.PortSession().Comm().SetBaudrate(TVaBaudrate(baudrate));
    window.PortSession().Comm().SetParity(TVaParity(parity));
    window.ShowLineSettings(text);

    QLabel* label = window.ui->Label_PortSettings;
    QCOMPARE(label->text(), text);
    QCOMPARE(label->font().bold(), bold);
    QCOMPARE(label->x(), window.ui->AdvGlowButton_ComTestLineSetup->x() - offset);
}

void TestPortChoice::lineSignals() {
    TForm_Quorlink& window = OpenOnPty("");
    QCheckBox* boxes[] = {window.ui->CheckBox_DSR, window.ui->CheckBox_DTR, window.ui->CheckBox_CTS,
                          window.ui->CheckBox_RTS};
    // The four line-signal boxes are hidden until Showsignals1 is triggered. DSR and CTS are
    // disabled, so they only show state.
    for (QCheckBox* box : boxes)
        QVERIFY(box->isHidden());
    window.ui->Showsignals1->trigger();
    for (QCheckBox* box : boxes)
        QVERIFY(!box->isHidden());
    QVERIFY(!window.ui->CheckBox_DSR->isEnabled());
    QVERIFY(!window.ui->CheckBox_CTS->isEnabled());

    window.ui->CheckBox_DSR->setChecked(true);
    window.ui->CheckBox_CTS->setChecked(true);
    // With 10 ms polling, the ticks set by hand are replaced by the line state read from the
    // pseudo-terminal, which leaves them unticked.
    window.Timer_DSR.setInterval(10);
    window.Timer_CTS.setInterval(10);
    QTRY_VERIFY_WITH_TIMEOUT(!window.ui->CheckBox_DSR->isChecked(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.ui->CheckBox_CTS->isChecked(), 10000);

    // Triggering the action a second time hides the boxes again.
    window.ui->Showsignals1->trigger();
    for (QCheckBox* box : boxes)
        QVERIFY(box->isHidden());
}

QTEST_MAIN(TestPortChoice)
#include "tst_port_choice.moc"
