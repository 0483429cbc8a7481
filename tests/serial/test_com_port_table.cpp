// The COMn table: fixed numbers by device kind, PORTS overrides first.

#include "serial/com_port_table.h"
#include "serial/va_comm.h"

#include <QSerialPortInfo>
#include <QTest>

class TestComPortTable : public QObject {
    Q_OBJECT

private slots:
    void numberForDevice_data();
    void numberForDevice();
    void overridesWinOverSystemDevices();
    void portNamesAreListedOnce();
};

void TestComPortTable::numberForDevice_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("number");
    QTest::newRow("first UART") << "/dev/ttyS0" << 1;
    QTest::newRow("last UART of the block") << "/dev/ttyS31" << 32;
    QTest::newRow("UART beyond the block") << "/dev/ttyS32" << 0;
    QTest::newRow("USB adapter") << "/dev/ttyUSB0" << 33;
    QTest::newRow("third USB adapter") << "/dev/ttyUSB2" << 35;
    QTest::newRow("CDC device") << "/dev/ttyACM0" << 65;
    QTest::newRow("ARM UART") << "/dev/ttyAMA1" << 98;
    QTest::newRow("Bluetooth") << "/dev/rfcomm0" << 129;
    QTest::newRow("i.MX UART") << "/dev/ttymxc3" << 164;
    QTest::newRow("Exar USB") << "/dev/ttyXRUSB0" << 193;
    QTest::newRow("kind not listed") << "/dev/ttySC0" << 0;
    QTest::newRow("leading zero") << "/dev/ttyUSB01" << 0;
    QTest::newRow("no index") << "/dev/ttyUSB" << 0;
    QTest::newRow("pseudo-terminal") << "/dev/pts/3" << 0;
    QTest::newRow("virtual console") << "/dev/tty1" << 0;
}

void TestComPortTable::numberForDevice() {
    QFETCH(QString, device);
    QTEST(ComPortTable::NumberForDevice(device), "number");
}

void TestComPortTable::overridesWinOverSystemDevices() {
    ComPortTable table;
    table.SetOverrides({{1, "/tmp/sim-a"}, {7, "/tmp/sim-b"}});
    table.SetEntry(40, "/tmp/sim-c");
    QCOMPARE(table.DevicePath(1), "/tmp/sim-a");
    QCOMPARE(table.DevicePath(7), "/tmp/sim-b");
    QCOMPARE(table.DevicePath(40), "/tmp/sim-c");

    // Overrides come first, in number order, and a system device with a
    // taken number is left out.
    const QList<ComPortEntry> ports = table.Ports();
    QVERIFY(ports.size() >= 3);
    QCOMPARE(ports[0].number, 1);
    QCOMPARE(ports[0].device, "/tmp/sim-a");
    QCOMPARE(ports[1].number, 7);
    QCOMPARE(ports[2].number, 40);
    for (qsizetype i = 3; i < ports.size(); ++i) {
        QVERIFY(ports[i].number != 1 && ports[i].number != 7 && ports[i].number != 40);
        QCOMPARE(ComPortTable::NumberForDevice(ports[i].device), ports[i].number);
    }

    // Replacing the overrides drops the earlier ones.
    table.SetOverrides({{2, "/tmp/sim-d"}});
    QCOMPARE(table.DevicePath(2), "/tmp/sim-d");
    QVERIFY(table.DevicePath(7).isEmpty());
}

void TestComPortTable::portNamesAreListedOnce() {
    // A system device's own number taken by an override is listed once.
    int systemNumber = 0;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (ComPortTable::NumberForDevice(info.systemLocation()) != 0)
            systemNumber = ComPortTable::NumberForDevice(info.systemLocation());
    }
    QMap<int, QString> overrides{{200, "/tmp/sim-a"}};
    if (systemNumber != 0)
        overrides.insert(systemNumber, "/tmp/sim-b");
    ComPortTable::Global().SetOverrides(overrides);

    QStringList names{"stale entry"};
    TVaComm().GetComPortNames(names);
    QVERIFY(!names.contains("stale entry"));
    QCOMPARE(names.count("COM200"), 1);
    if (systemNumber != 0)
        QCOMPARE(names.count(QStringLiteral("COM%1").arg(systemNumber)), 1);
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
}

QTEST_GUILESS_MAIN(TestComPortTable)
#include "test_com_port_table.moc"
