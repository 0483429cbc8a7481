// The COMn table: fixed numbers by device kind, PORTS overrides first, only what exists now.
// Links in a scratch folder to pseudo-terminals stand in for the system's devices.

#include "serial/com_port_table.h"
#include "serial/va_comm.h"
#include "tests/common/pty_pair.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

// Used only as the name of a link in the scratch by-id folder and compared as text.
const QString kByIdName = QStringLiteral("usb-FTDI_FT232R_USB_UART_A10K7QZB-if00-port0");

} // namespace

class TestComPortTable : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void numberForDevice_data();
    void numberForDevice();
    void portList_data();
    void portList();
    void overridesAreReplaced();
    void portNamesAreListedOnce();
    void byIdLinkDescribesTheDevice();
    void portHeldOpenIsListed();
    void rateInUseIsDescribed();

private:
    QString Path(const QString& name) const { return FDir->filePath(name); }
    // A table on the fake system devices, with "n=name" overrides.
    void Configure(ComPortTable& table, const QStringList& overrides) const;

    std::unique_ptr<QTemporaryDir> FDir;
    std::vector<std::unique_ptr<PtyPair>> FPtys;
};

// Each test function gets a fresh scratch folder: four links to pseudo-terminals, a plain file, a
// link to the ttyUSB0 link, a dangling link, links to the kernel's own terminals, and an empty
// by-id folder made the global table's by-id folder.
void TestComPortTable::init() {
    FDir = std::make_unique<QTemporaryDir>();
    FPtys.clear();
    for (const char* name : {"ttyS0", "ttyUSB0", "ttyUSB1", "sim"}) {
        FPtys.push_back(std::make_unique<PtyPair>());
        QVERIFY(QFile::link(FPtys.back()->SlavePath(), Path(name)));
    }
    QFile plain(Path("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(Path("ttyUSB0"), Path("by-id-adapter")));
    // "unplugged" is never created, so this link dangles.
    QVERIFY(QFile::link(Path("unplugged"), Path("by-id-unplugged")));
    for (const char* system : {"/dev/tty", "/dev/ptmx", "/dev/console"})
        QVERIFY(QFile::link(system, Path(QString(system).mid(5))));
    QVERIFY(QDir(FDir->path()).mkdir("by-id"));
    ComPortTable::Global().SetByIdFolder(Path("by-id"));
}

// The global table gets back its system port source and by-id folder so that later test functions
// see the real system. The pseudo-terminals close here; the folder goes at the next init.
void TestComPortTable::cleanup() {
    ComPortTable::Global().SetOverrides({});
    ComPortTable::Global().SetSystemPorts(SystemSerialPorts);
    ComPortTable::Global().SetByIdFolder("/dev/serial/by-id");
    FPtys.clear();
}

void TestComPortTable::Configure(ComPortTable& table, const QStringList& overrides) const {
    const QString dir = FDir->path();
    table.SetByIdFolder(Path("by-id"));
    // Only ttyS0, ttyUSB0 and ttyUSB1 count as system ports; "sim" is reachable only through an
    // override.
    table.SetSystemPorts([dir] {
        return QList<SystemSerialPort>{{dir + "/ttyS0", "Onboard UART"},
                                       {dir + "/ttyUSB0", "FT232R USB UART (FTDI)"},
                                       {dir + "/ttyUSB1", "CP2102 (Silicon Labs)"}};
    });
    QMap<int, QString> entries;
    // "40=sim" becomes number 40 with Path("sim"); section('=', 1) keeps everything after the
    // first '='.
    for (const QString& entry : overrides)
        entries.insert(entry.section('=', 0, 0).toInt(), Path(entry.section('=', 1)));
    table.SetOverrides(entries);
}

// The rows show one block of 32 numbers per kind, with index n at the block's base plus n: ttyUSB2
// is 33 + 2 = 35, ttymxc3 is 161 + 3 = 164. Index 32 and beyond, a leading zero, no index, and
// unlisted kinds all give 0.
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

// Expected order: overrides by number, then system devices by number. A device outside the system
// list has an empty description, hence "COM40 sim ". A missing or refused override still holds its
// number, which hides the system device of that number. A device named twice appears once, under
// the lower number.
void TestComPortTable::portList_data() {
    QTest::addColumn<QStringList>("overrides");
    // "COMn device description", device relative to the scratch folder.
    QTest::addColumn<QStringList>("listed");

    const QString uart = "COM1 ttyS0 Onboard UART";
    const QString usb0 = "COM33 ttyUSB0 FT232R USB UART (FTDI)";
    const QString usb1 = "COM34 ttyUSB1 CP2102 (Silicon Labs)";
    QTest::newRow("system devices by kind") << QStringList() << QStringList{uart, usb0, usb1};
    QTest::newRow("overrides first, by number")
        << QStringList{"40=sim", "7=ttyUSB1"}
        << QStringList{"COM7 ttyUSB1 CP2102 (Silicon Labs)", "COM40 sim ", uart, usb0};
    QTest::newRow("override takes a system device's number")
        << QStringList{"1=sim"} << QStringList{"COM1 sim ", usb0, usb1};
    QTest::newRow("missing device not listed")
        << QStringList{"7=gone", "8=by-id-unplugged"} << QStringList{uart, usb0, usb1};
    QTest::newRow("missing device keeps its number")
        << QStringList{"33=gone"} << QStringList{uart, usb1};
    QTest::newRow("device named directly listed once")
        << QStringList{"5=ttyUSB0"}
        << QStringList{"COM5 ttyUSB0 FT232R USB UART (FTDI)", uart, usb1};
    QTest::newRow("device named through a symlink listed once, described")
        << QStringList{"5=by-id-adapter"}
        << QStringList{"COM5 by-id-adapter FT232R USB UART (FTDI)", uart, usb1};
    QTest::newRow("device named twice listed under the first number")
        << QStringList{"9=ttyUSB0", "5=by-id-adapter", "40=sim", "41=sim"}
        << QStringList{"COM5 by-id-adapter FT232R USB UART (FTDI)", "COM40 sim ", uart, usb1};
    QTest::newRow("no terminal not listed, number kept")
        << QStringList{"7=plain", "33=plain", "8=by-id"} << QStringList{uart, usb1};
    QTest::newRow("the kernel's own terminals not listed, number kept")
        << QStringList{"7=tty", "8=ptmx", "9=console", "34=tty"} << QStringList{uart, usb0};
}

void TestComPortTable::portList() {
    QFETCH(QStringList, overrides);
    QFETCH(QStringList, listed);

    ComPortTable table;
    Configure(table, overrides);
    QStringList shown;
    for (const ComPortEntry& port : table.Ports()) {
        // The scratch folder prefix and its slash are cut off to match the relative names of the
        // data.
        const QString device = port.device.startsWith(FDir->path())
                                   ? port.device.mid(FDir->path().size() + 1)
                                   : port.device;
        shown.append(QStringLiteral("COM%1 %2 %3").arg(port.number).arg(device, port.description));
    }
    QCOMPARE(shown.join(" | "), listed.join(" | "));

    // Open reaches exactly what the list offers and what PORTS names (to say it is missing).
    QSet<int> reachable;
    // DevicePath must give a path for exactly the listed numbers plus every override number across
    // 1..256. In "missing device keeps its number", 33 resolves to "gone", while ttyUSB0 is
    // reachable under no number.
    for (const ComPortEntry& port : table.Ports()) {
        QCOMPARE(table.DevicePath(port.number), port.device);
        reachable.insert(port.number);
    }
    for (const QString& entry : overrides)
        reachable.insert(entry.section('=', 0, 0).toInt());
    for (int number = 1; number <= 256; ++number)
        QCOMPARE(!table.DevicePath(number).isEmpty(), reachable.contains(number));
}

void TestComPortTable::overridesAreReplaced() {
    ComPortTable table;
    Configure(table, {"7=sim", "8=gone"});
    // SetEntry adds one entry next to the overrides already set.
    table.SetEntry(40, Path("ttyUSB1"));
    QCOMPARE(table.DevicePath(7), Path("sim"));
    QCOMPARE(table.DevicePath(40), Path("ttyUSB1"));
    // Open names the missing device in its error.
    QCOMPARE(table.DevicePath(8), Path("gone"));

    // SetOverrides replaces the whole set, SetEntry's entry included.
    table.SetOverrides({{2, Path("sim")}});
    QCOMPARE(table.DevicePath(2), Path("sim"));
    QVERIFY(table.DevicePath(7).isEmpty());
    // With entry 40 gone, ttyUSB1 is reachable again under its kind number 34.
    QCOMPARE(table.DevicePath(34), Path("ttyUSB1"));
}

void TestComPortTable::portNamesAreListedOnce() {
    // This works on the global table, since GetComPortNames reads that one; cleanup restores it.
    // Expected: 33 goes to ttyUSB1, which hides ttyUSB0; the missing "gone" is not listed; ttyS0
    // keeps COM1. The stale entry shows that the list is replaced, not appended to.
    Configure(ComPortTable::Global(), {"200=sim", "33=ttyUSB1", "5=gone"});
    QStringList names{"stale entry"};
    TVaComm().GetComPortNames(names);
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (QStringList{"COM1", "COM200", "COM33"}));
}

void TestComPortTable::byIdLinkDescribesTheDevice() {
    // The override names the adapter through a by-id link, and the link's name becomes the
    // description in place of the system's.
    QVERIFY(QFile::link(Path("ttyUSB1"), Path("by-id/" + kByIdName)));
    ComPortTable table;
    Configure(table, {"5=by-id/" + kByIdName});
    QStringList shown;
    for (const ComPortEntry& port : table.Ports())
        shown.append(QStringLiteral("COM%1 %2").arg(port.number).arg(port.description));
    QCOMPARE(shown, (QStringList{"COM5 " + kByIdName, "COM1 Onboard UART",
                                 "COM33 FT232R USB UART (FTDI)"}));

    // Without the entry the adapter keeps its number by kind, and the link still names it.
    Configure(table, {});
    // Without the override, ttyUSB1 is the highest listed number, 34, and is still described by
    // the by-id link that points at it.
    QCOMPARE(table.Ports().last().number, 34);
    QCOMPARE(table.Ports().last().description, kByIdName);
}

void TestComPortTable::portHeldOpenIsListed() {
    // Like the system's probe of on-board UARTs, which opens them and fails (EBUSY) on a port
    // that another holds exclusively.
    const QString uart = Path("ttyS0");
    ComPortTable::Global().SetSystemPorts([uart] {
        const int fd =
            ::open(QFile::encodeName(uart).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // exclusive starts at 1, so a failed open also counts as held and the probe reports no
        // ports.
        int exclusive = 1;
        if (fd >= 0) {
            ioctl(fd, TIOCGEXCL, &exclusive);
            ::close(fd);
        }
        return exclusive ? QList<SystemSerialPort>{} : QList<SystemSerialPort>{{uart, "UART"}};
    });
    TVaComm comm;
    comm.SetPortNum(1);
    QStringList names;
    comm.GetComPortNames(names);
    QCOMPARE(names, QStringList{"COM1"});
    // While comm holds ttyS0 the probe may report nothing, but COM1 must stay listed before,
    // during and after the open.
    comm.Open();
    comm.GetComPortNames(names);
    QCOMPARE(names, QStringList{"COM1"});
    comm.Close();
    comm.GetComPortNames(names);
    QCOMPARE(names, QStringList{"COM1"});
}

// An adapter that runs its clock's nearest rate says so where the port is described.
void TestComPortTable::rateInUseIsDescribed() {
    ComPortTable table;
    Configure(table, {"5=sim"});
    const auto descriptions = [&table] {
        QStringList shown;
        for (const ComPortEntry& port : table.Ports())
            shown.append(QStringLiteral("COM%1 %2").arg(port.number).arg(port.description));
        return shown;
    };
    // A differing rate appends ", <rate in use> baud in use for <asked> baud" to the description,
    // or stands alone where there is none ("sim").
    table.SetRateInUse(Path("ttyUSB1"), 57600, 57553);
    table.SetRateInUse(Path("sim"), 115200, 115384);
    QCOMPARE(descriptions(),
             (QStringList{"COM5 115384 baud in use for 115200 baud", "COM1 Onboard UART",
                          "COM33 FT232R USB UART (FTDI)",
                          "COM34 CP2102 (Silicon Labs), 57553 baud in use for 57600 baud"}));
    // Equal rates clear the note, and "sim" is back to an empty description.
    table.SetRateInUse(Path("ttyUSB1"), 9600, 9600);
    table.SetRateInUse(Path("sim"), 9600, 9600);
    QCOMPARE(descriptions(),
             (QStringList{"COM5 ", "COM1 Onboard UART", "COM33 FT232R USB UART (FTDI)",
                          "COM34 CP2102 (Silicon Labs)"}));
}

QTEST_GUILESS_MAIN(TestComPortTable)
#include "test_com_port_table.moc"
