/*
 * Checks how a backup request becomes a plan. FilePrefix joins a device prefix to a cleaned tail
 * of the serial, and BackupStamp formats the header stamp. FillDeviceFiles fills DEVICE_FILES with
 * a title and, for each set, the path, header, progress text and query text. ArchivePath names the
 * zip beside the files.
 */
#include "backup/backup_plan.h"

#include <QtTest>

class TestBackupPlan : public QObject {
    Q_OBJECT

private slots:
    void filePrefix_data();
    void filePrefix();
    void backupStamp();
    void deviceFiles_data();
    void deviceFiles();
    void unknownDeviceType();
};

void TestBackupPlan::filePrefix_data() {
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QByteArray>("prefix");
    // Only the last three characters of the serial are kept: "123456" gives "456" and "SN
    // 2041-0815" gives "815". A shorter serial is kept whole.
    QTest::newRow("last three") << QByteArray("123456") << QByteArray("RS456");
    QTest::newRow("with text") << QByteArray("SN 2041-0815") << QByteArray("RS815");
    QTest::newRow("short") << QByteArray("12") << QByteArray("RS12");
    QTest::newRow("empty") << QByteArray() << QByteArray("RS");
    // Nothing that would name another folder or hide in a file name.
    QTest::newRow("slashes") << QByteArray("1/../") << QByteArray("RS.._");
    // Each of the last three bytes, 0x01, 0x7f and tab, becomes an underscore, as the slash does
    // in the row above.
    QTest::newRow("control characters") << QByteArray("7\x01\x7f\t") << QByteArray("RS___");
    // Bytes above 0x7f are kept as they are. The literal is split so that "12" is not read as more
    // digits of the hex escape.
    QTest::newRow("Latin-1 kept") << QByteArray("N\xb0"
                                                "12")
                                  << QByteArray("RS\xb0"
                                                "12");
}

void TestBackupPlan::filePrefix() {
    QFETCH(QByteArray, serial);
    QFETCH(QByteArray, prefix);
    QCOMPARE(QByteArray::fromStdString(FilePrefix("RS", serial.toStdString())), prefix);
}

// Numbers without leading zeros.
void TestBackupPlan::backupStamp() {
    // The stamp shows the serial as given, spaces and dashes included, unlike the file prefix.
    QCOMPARE(BackupStamp("123456", {2022, 3, 7, 9, 5}),
             std::string("ver=2.0, sn=123456 @ 2022-3-7 9:5"));
    QCOMPARE(BackupStamp("SN 2041-0815", {2026, 12, 16, 23, 0}),
             std::string("ver=2.0, sn=SN 2041-0815 @ 2026-12-16 23:0"));
}

void TestBackupPlan::deviceFiles_data() {
    QTest::addColumn<QByteArray>("deviceType");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QList<QByteArray>>("sets"); // file, header start, progress text, set
    QTest::newRow("Reference Standard")
        << QByteArray("Reference Standard")
        << QByteArray("Power Analyzer Configuration Data Readout")
        << QList<QByteArray>{"RS456con.cfg", "; CONFIG.CFG ", "Reading Config...", "CONFIG",
                             "RS456cal.cfg", "; CALIB.CFG ",  "Reading Calib...",  "CALIB",
                             "RS456ran.cfg", "; RANGE.CFG ",  "Reading Range...",  "RANGE"};
    QTest::newRow("Signal Generator")
        << QByteArray("Signal Generator")
        << QByteArray("Signal Generator Configuration Data Readout")
        << QList<QByteArray>{"SG456con.cfg", "; CONFIG.CFG ", "Reading Config...", "CONFIG",
                             "SG456cal.cfg", "; CALIB.CFG ",  "Reading Calib...",  "CALIB"};
}

void TestBackupPlan::deviceFiles() {
    QFETCH(QByteArray, deviceType);
    QFETCH(QByteArray, title);
    QFETCH(QList<QByteArray>, sets);
    // Only the device type changes between rows. The folder, serial, time and last number stay
    // fixed, so every row shares the same header stamp.
    const BackupRequest request{
        deviceType.toStdString(), "/backups", "123456", {2022, 3, 7, 9, 5}, 9.5};
    DEVICE_FILES files;
    QVERIFY(FillDeviceFiles(request, files));
    QCOMPARE(QByteArray::fromStdString(files.Title), title);
    // The expected list holds four entries per set, so 12 entries mean three sets for the
    // Reference Standard and 8 mean two for the Signal Generator.
    QCOMPARE(files.SetCount, sets.size() / 4);
    for (int s = 0; s < files.SetCount; ++s) {
        const QByteArray* set = sets.constData() + 4 * s;
        QCOMPARE(QByteArray::fromStdString(files.FilePath[s]), "/backups/" + set[0]);
        QCOMPARE(QByteArray::fromStdString(files.HeaderText[s]),
                 set[1] + "ver=2.0, sn=123456 @ 2022-3-7 9:5");
        QCOMPARE(QByteArray::fromStdString(files.ProgressText[s]), set[2]);
        QCOMPARE(QByteArray::fromStdString(files.QueryPrefix[s]),
                 "SERVice:CONStant? " + set[3] + ",\"");
        QCOMPARE(files.QuerySuffix[s], std::string("\""));
        QCOMPARE(files.NameCount[s], static_cast<int>(files.NameList[s].size()));
    }
    // The archive is named after the first file's five-character prefix, so "RS456con.cfg" gives
    // "/backups/RS456.zip".
    QCOMPARE(QByteArray::fromStdString(ArchivePath(request)),
             "/backups/" + sets[0].left(5) + ".zip");
}

void TestBackupPlan::unknownDeviceType() {
    DEVICE_FILES files;
    // For a device type it does not know, FillDeviceFiles returns false and leaves the title empty
    // and all three name counts at zero.
    QVERIFY(
        !FillDeviceFiles({"Power Supply", "/backups", "123456", {2022, 3, 7, 9, 5}, 9.5}, files));
    QVERIFY(files.Title.empty());
    QCOMPARE(files.NameCount, (PerSet<int>{0, 0, 0}));
}

QTEST_GUILESS_MAIN(TestBackupPlan)
#include "tst_backup_plan.moc"
