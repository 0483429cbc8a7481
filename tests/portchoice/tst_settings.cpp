// The settings file: loaded while the main window is built, saved when it closes.

#include "window_fixture.h"

#include "app/program_state.h"

#include <QtTest>

#include <memory>
#include <utility>

// Checks the settings file that the main window reads while it is built and writes when it closes,
// using WindowFixture to write the file, read it back, query single keys and record message boxes.
// The tests cover the first-run layout and key order, per-port COM keys with their defaults and
// case-insensitive names, keys the program does not bind, the MaxPortNumb cap, a failed save, a
// failed load, and many ports across a restart. Rows are compared as the text from Describe, so a
// mismatch prints readably. PORT_SETUP is registered as a metatype so data rows can carry it.
Q_DECLARE_METATYPE(PORT_SETUP)

namespace {

// The brace order in the rows matches the key order, as the first stored-ports row shows: {1,
// 9600, 3, 2, 2} comes from Device5, BaudRate5, Databits5, Parity5, StopBit5. {0, 57600, 4, 0, 0}
// reads "device 0, 57600 baud, codes 4 0 0".
QString Describe(const PORT_SETUP& row) {
    return QStringLiteral("device %1, %2 baud, codes %3 %4 %5")
        .arg(row.Device)
        .arg(row.BaudRate)
        .arg(row.Databits)
        .arg(row.Parity)
        .arg(row.StopBit);
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void init() { FFixture = std::make_unique<WindowFixture>(); }
    void cleanup() {
        FFixture.reset();
        // Resets the globals that the unattended-load rows fill, so the next test starts with no
        // command line, no firmware path and a default outcome.
        CommandLineTokens.clear();
        FirmwarePath.clear();
        UnattendedOutcome = {};
    }

    void firstRunWritesTheFileInBindingOrder();
    void storedPortsLoadAndSave_data();
    void storedPortsLoadAndSave();
    void unboundKeysAndPortTableSurvive();
    void maxPortNumbAbove255IsLowered();
    void failedSaveIsReportedAndTheCloseGoesOn();
    void failedLoadIsReportedAndTheFileKept_data();
    void failedLoadIsReportedAndTheFileKept();
    void manyStoredPortsSurviveARestart();

private:
    std::unique_ptr<WindowFixture> FFixture;
};

void TestSettings::firstRunWritesTheFileInBindingOrder() {
    TForm_Quorlink& window = FFixture->OpenWindow();
    // With no settings file, the window starts with port 0, the last-used flag set, the default
    // device type, and the backup button hidden.
    QCOMPARE(window.Serial.Port, 0);
    QVERIFY(window.Serial.LastUsedPort);
    QCOMPARE(window.Serial.DeviceType, std::string("Reference Standard"));
    QVERIFY(window.ui->AdvGlowButton_BackupConfig->isHidden());
    // The sample includes ports 18, 19 and 256, and every row holds the default values.
    for (int n : {1, 18, 19, 256})
        QCOMPARE(Describe(window.PortSetup[n]), Describe(PORT_SETUP{0, 57600, 4, 0, 0}));

    // Port 9 is bound before port 3 so that the expected list shows the COM keys written in
    // binding order, not in numeric order.
    window.BindPortSetup(9, {1, 19200, 4, 0, 0});
    window.BindPortSetup(3, {0, 9600, 3, 2, 1});
    FFixture->CloseWindow();

    const QStringList expected{
        "[PORT]",       "BaudRate",    "Databits",  "Parity",     "StopBit",      "Port",
        "LastUsedPort", "MaxPortNumb", "[DEVICE]",  "DeviceType", "BackupConfig", "[COM]",
        "Device9",      "BaudRate9",   "Databits9", "Parity9",    "StopBit9",     "Device3",
        "BaudRate3",    "Databits3",   "Parity3",   "StopBit3"};
    QCOMPARE(FFixture->SectionsAndKeys(), expected);
    QCOMPARE(FFixture->StoredValue("COM", "BaudRate3"), std::string("9600"));
    QCOMPARE(FFixture->StoredValue("COM", "StopBit3"), std::string("1"));
    QVERIFY(FFixture->MessageBoxes.isEmpty());
}

void TestSettings::storedPortsLoadAndSave_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("port");
    QTest::addColumn<PORT_SETUP>("row");
    // After the save: key of section COM and its value, empty for a key that must stay absent.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("saved");

    // A missing key takes its default: Databits falls back to 4. A device key without a baud rate
    // leaves the row on the PORT values, 19200 and 3, and no BaudRate2 is written, yet the Device2
    // key is kept as read. An empty BaudRate4 is treated like a missing one.
    QTest::newRow("all keys stored")
        << QByteArray("[COM]\nDevice5=1\nBaudRate5=9600\nDatabits5=3\nParity5=2\nStopBit5=2\n") << 5
        << PORT_SETUP{1, 9600, 3, 2, 2} << "Parity5"
        << "2";
    QTest::newRow("missing key takes its binding default")
        << QByteArray("[COM]\nBaudRate5=9600\n") << 5 << PORT_SETUP{0, 9600, 4, 0, 0} << "Databits5"
        << "4";
    QTest::newRow("device without baud rate is not stored")
        << QByteArray("[PORT]\nBaudRate=19200\nDatabits=3\n[COM]\nDevice2=1\n") << 2
        << PORT_SETUP{0, 19200, 3, 0, 0} << "BaudRate2"
        << "";
    QTest::newRow("device key of an unstored port stays")
        << QByteArray("[COM]\nDevice2=1\n") << 2 << PORT_SETUP{0, 57600, 4, 0, 0} << "Device2"
        << "1";
    QTest::newRow("empty baud rate is not stored")
        << QByteArray("[COM]\nBaudRate4=\nParity4=2\n") << 4 << PORT_SETUP{0, 57600, 4, 0, 0}
        << "Parity4"
        << "2";
    // Section and key names match in any case and are written back in the program's spelling.
    QTest::newRow("names in other case") << QByteArray("[com]\nbaudrate7=19200\n") << 7
                                         << PORT_SETUP{0, 19200, 4, 0, 0} << "BaudRate7"
                                         << "19200";
    // Start-up reads the file once, whatever its size.
    QTest::newRow("8 MB of blank lines before the port")
        << "[PORT]\nBaudRate=19200\n" + QByteArray(8 << 20, '\n') +
               "[COM]\nDevice9=1\nBaudRate9=9600\n"
        << 9 << PORT_SETUP{1, 9600, 4, 0, 0} << "Databits9"
        << "4";
}

void TestSettings::storedPortsLoadAndSave() {
    QFETCH(QByteArray, file);
    QFETCH(int, port);
    QFETCH(PORT_SETUP, row);
    QFETCH(QString, key);
    QFETCH(QString, saved);

    FFixture->WriteSettings(file);
    TForm_Quorlink& window = FFixture->OpenWindow();
    // The row is compared right after loading, before anything is bound.
    QCOMPARE(Describe(window.PortSetup[port]), Describe(row));
    FFixture->CloseWindow();

    const auto value = FFixture->StoredValue("COM", key.toStdString());
    if (saved.isEmpty())
        QCOMPARE(value, std::nullopt);
    else
        QCOMPARE(value, saved.toStdString());
}

void TestSettings::unboundKeysAndPortTableSurvive() {
    // A leading comment, the PORTS table, an unknown key in a known section and a whole unknown
    // section must all come back after the save.
    const QByteArray kept = "; service notes\n"
                            "[PORTS]\n"
                            "COM7=/dev/null\n"
                            "[PORT]\n"
                            "Comment=kept as written\n"
                            "[Other]\n"
                            "Key = value with blanks\n";
    FFixture->WriteSettings(kept);
    FFixture->OpenWindow();
    FFixture->CloseWindow();

    const QByteArray written = FFixture->ReadSettings();
    for (const QByteArray& line : kept.split('\n'))
        QVERIFY2(written.contains(line), line.constData());
    // The PORTS entry is written back once, not duplicated.
    QCOMPARE(written.count("COM7"), 1);
    // The head of the file keeps its order at the start of the written file.
    QVERIFY(written.startsWith("; service notes\n[PORTS]\nCOM7=/dev/null\n[PORT]\n"));
}

void TestSettings::maxPortNumbAbove255IsLowered() {
    // 300 is lowered to 255 in memory, and 255 is what is written back.
    FFixture->WriteSettings("[PORT]\nMaxPortNumb=300\n");
    QCOMPARE(FFixture->OpenWindow().Serial.MaxPortNumb, 255);
    FFixture->CloseWindow();
    QCOMPARE(FFixture->StoredValue("PORT", "MaxPortNumb"), std::string("255"));
}

void TestSettings::failedSaveIsReportedAndTheCloseGoesOn() {
    // The folder does not exist, so the save on close fails.
    FFixture->UseSettingsPath(FFixture->SettingsPath() + "/no-such-folder/Quorlink.ini");
    TForm_Quorlink& window = FFixture->OpenWindow();
    FFixture->CloseWindow();

    // Exactly one critical box, with OK as its only button, and the window still closes.
    QCOMPARE(FFixture->MessageBoxes.size(), 1);
    QCOMPARE(FFixture->MessageBoxes[0].Icon, QMessageBox::Critical);
    QCOMPARE(FFixture->MessageBoxes[0].Text,
             QStringLiteral("Error: The INI file could not be saved."));
    QCOMPARE(FFixture->MessageBoxes[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(!window.SettingsFile);
    QVERIFY(!window.isVisible());
}

void TestSettings::failedLoadIsReportedAndTheFileKept_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("boxes");
    QTest::newRow("interactive: error box") << QStringList{} << 1;
    // The -fw argument runs unattended; its path does not exist, so no firmware runs.
    QTest::newRow("unattended: no box") << QStringList{"-fw/no/such/run.exe"} << 0;
}

// A file larger than memory can hold: the error is reported, the program goes on with the
// defaults and leaves the file alone.
void TestSettings::failedLoadIsReportedAndTheFileKept() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("The address and thread sanitizers abort on an allocation of this size instead of "
          "failing it");
#endif
    QFETCH(QStringList, arguments);
    QFETCH(int, boxes);
    for (const QString& argument : arguments)
        CommandLineTokens.push_back(argument.toStdString());
    // /dev/shm is normally tmpfs, where a sparse file of 2^62 bytes (4 EiB) takes almost no
    // memory.
    QTemporaryDir shared("/dev/shm/quorlink-XXXXXX");
    const QString path = shared.filePath("Quorlink.ini");
    {
        QFile file(path);
        // If any step of making the sparse file fails, the test is skipped instead of failed.
        if (!shared.isValid() || !file.open(QIODevice::WriteOnly) || !file.write("[PORT]\n") ||
            !file.resize(qint64(1) << 62))
            QSKIP("no file system for a sparse file of 4 EiB");
    }
    FFixture->UseSettingsPath(path);
    TForm_Quorlink& window = FFixture->OpenWindow();
    // The interactive run shows one critical box, and the unattended run shows none.
    QCOMPARE(FFixture->MessageBoxes.size(), boxes);
    if (boxes > 0)
        QCOMPARE(FFixture->MessageBoxes[0].Icon, QMessageBox::Critical);
    QVERIFY(!window.SettingsFile);
    // The failed load leaves the defaults in place, such as row 5 at 57600.
    QCOMPARE(window.Serial.DeviceType, std::string("Reference Standard"));
    QCOMPARE(Describe(window.PortSetup[5]), Describe(PORT_SETUP{0, 57600, 4, 0, 0}));

    window.BindPortSetup(5, {1, 9600, 4, 0, 0});
    FFixture->CloseWindow();
    // Closing after a binding shows no further box, and the file keeps its huge size, so it was
    // not rewritten.
    QCOMPARE(FFixture->MessageBoxes.size(), boxes);
    QCOMPARE(QFileInfo(path).size(), qint64(1) << 62);
}

void TestSettings::manyStoredPortsSurviveARestart() {
    // 40 ports with 5 keys each gives 200 COM keys.
    QByteArray file = "[COM]\n";
    for (int n = 1; n <= 40; ++n) {
        for (const auto& [key, value] :
             {std::pair{"Device", "1"}, std::pair{"BaudRate", "9600"}, std::pair{"Databits", "3"},
              std::pair{"Parity", "1"}, std::pair{"StopBit", "2"}})
            file += key + QByteArray::number(n) + "=" + value + "\n";
    }
    FFixture->WriteSettings(file);

    TForm_Quorlink& first = FFixture->OpenWindow();
    for (int n : {1, 18, 19, 20, 40})
        QCOMPARE(Describe(first.PortSetup[n]), Describe(PORT_SETUP{1, 9600, 3, 1, 2}));
    // The row is changed directly, without BindPortSetup, and the second run still reads 19200, so
    // rows loaded from the file are saved from PortSetup on close.
    first.PortSetup[30].BaudRate = 19200;
    // Ports bound twice in one run take their slots once.
    for (int baud : {38400, 115200}) {
        for (int n = 41; n <= 256; ++n)
            first.BindPortSetup(n, {0, baud, 4, 0, 0});
    }
    first.BindPortSetup(0, {1, 115200, 4, 0, 0});
    FFixture->CloseWindow();

    TForm_Quorlink& second = FFixture->OpenWindow();
    QCOMPARE(Describe(second.PortSetup[30]), Describe(PORT_SETUP{1, 19200, 3, 1, 2}));
    QCOMPARE(Describe(second.PortSetup[40]), Describe(PORT_SETUP{1, 9600, 3, 1, 2}));
    QCOMPARE(Describe(second.PortSetup[256]), Describe(PORT_SETUP{0, 115200, 4, 0, 0}));
    // Port 0 is bound too, and its row is saved under BaudRate0.
    QCOMPARE(FFixture->StoredValue("COM", "BaudRate0"), std::string("115200"));
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
