// TVaComm over pseudo-terminals: line settings, writes, received data, errors.

#include "serial/com_port_table.h"
#include "serial/line_settings.h"
#include "serial/line_termios.h"
#include "serial/tty_custom_baud.h"
#include "serial/va_comm.h"
#include "tests/common/pty_pair.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(LineSettings)

namespace {

// kPort is mapped to the test's pty in every init; kSecondPort gets its device per test.
constexpr int kPort = 201;
constexpr int kSecondPort = 202;
const char* const kWhileOpen = "Can't perform this operation while port is open";

// A client that records what reaches it and in which thread.
class RecordingClient : public TVaCommComponent {
public:
    // Detaches from the port before the members that DataReceived writes are destroyed.
    ~RecordingClient() override { SetComm(nullptr); }
    using TVaCommComponent::SetDispatcherActive;

    QByteArray Received() const {
        std::lock_guard lock(FMutex);
        return QByteArray::fromStdString(FReceived);
    }
    std::thread::id Thread() const {
        std::lock_guard lock(FMutex);
        return FThread;
    }
    // Called after the lock is released, in the thread that delivered the data, so it may block or
    // close the port.
    std::function<void()> onData;

protected:
    void DataReceived(const char* data, int count) override {
        {
            std::lock_guard lock(FMutex);
            FReceived.append(data, static_cast<size_t>(count));
            FThread = std::this_thread::get_id();
        }
        if (onData)
            onData();
    }

private:
    mutable std::mutex FMutex;
    std::string FReceived; // deep copies only: written in the reader thread
    std::thread::id FThread;
};

// The i / 251 term shifts the byte sequence every 251 bytes, so lost or reordered pieces show: i =
// 0 gives 0, i = 1 gives 7, i = 251 gives (1757 + 1) & 0xff = 222.
QByteArray Pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Waits without running the event loop, so chunks queued for the GUI thread
// stay queued.
template <class Condition> bool WaitOutsideEventLoop(Condition done) {
    // It checks once per millisecond and gives up after about 10000 checks; sleeping makes that at
    // least 10 s.
    for (int waitedMs = 0; !done(); ++waitedMs) {
        if (waitedMs > 10000)
            return false;
        QThread::msleep(1);
    }
    return true;
}

int ThreadCount() {
    // Each entry of /proc/self/task is one thread of this process.
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Empty text means the open succeeded and the port is now open.
QString OpenError(TVaComm& comm) {
    try {
        comm.Open();
    } catch (const EVaCommError& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

} // namespace

class TestVaComm : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lineSettingsReachDevice_data();
    void lineSettingsReachDevice();
    void settingNotTaken_data();
    void settingNotTaken();
    void driverReadBack_data();
    void driverReadBack();
    void changeWhileOpenTakesEffect();
    void bothSpeedsFollowEveryRateChange_data();
    void bothSpeedsFollowEveryRateChange();
    void fourDataBitsAreRefused();
    void refusedChangeWhileOpenRaises_data();
    void refusedChangeWhileOpenRaises();

    void writesFromAnotherThreadArriveInOrder();
    void stalledWriteGivesUp();
    void closeEndsWaitingWrite();
    void commandIntoStuckLineGivesUpAndCloses();
    void closeKeepsWhatWentOutWhole();

    void chunksReachHandlerAndActiveClient();
    void handlerBoundAtDeliveryIsCalled();
    void undeliveredChunksAreDropped_data();
    void undeliveredChunksAreDropped();
    void purgeDropsChunksReadJustBeforeIt();
    void transferNeverGetsAChunkReadBeforeItsPurge();
    void closeFromInsideHandlers_data();
    void closeFromInsideHandlers();
    void closeFromReaderThreadRaces_data();
    void closeFromReaderThreadRaces();
    void clientsComeAndGoWhileDataFlows();

    void openErrors_data();
    void openErrors();
    void secondOpenOfSameDeviceIsRefused();
    void sessionTerminalIsRefused();
    void permissionDenied();
    void operationsWhileOpenAreRefused();

    void hangUpReportsErrorAndFailsWrites();
    void modemLinesOnDeviceWithoutThem();

private:
    PtyPair* FPty = nullptr;
};

void TestVaComm::init() {
    FPty = new PtyPair;
    // SetOverrides replaces every entry, so the SetEntry entries of earlier test functions are
    // dropped here.
    ComPortTable::Global().SetOverrides({{kPort, FPty->SlavePath()}});
}

void TestVaComm::cleanup() {
    delete FPty;
    FPty = nullptr;
}

void TestVaComm::lineSettingsReachDevice_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("databits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopbits");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("parityFlags");
    QTest::addColumn<bool>("twoStopBits");

    // Maps each code to the rate it should produce, for the 8N1 rows.
    const struct {
        TVaBaudrate code;
        int rate;
    } rates[] = {{br300, 300},     {br600, 600},     {br1200, 1200},    {br2400, 2400},
                 {br4800, 4800},   {br9600, 9600},   {br14400, 14400},  {br19200, 19200},
                 {br38400, 38400}, {br57600, 57600}, {br115200, 115200}};
    for (const auto& r : rates)
        QTest::addRow("%d 8N1", r.rate) << int(r.code) << int(db8) << int(paNone) << int(sb1)
                                        << r.rate << int(CS8) << 0 << false;

    QTest::newRow("7 odd") << int(br9600) << int(db7) << int(paOdd) << int(sb1) << 9600 << int(CS7)
                           << int(PARENB | PARODD) << false;
    QTest::newRow("6 even 2") << int(br9600) << int(db6) << int(paEven) << int(sb2) << 9600
                              << int(CS6) << int(PARENB) << true;
    // 1.5 stop bits are expected as CSTOPB. Mark parity is PARENB | PARODD | CMSPAR, and space
    // parity is PARENB | CMSPAR.
    QTest::newRow("5 mark 1.5") << int(br14400) << int(db5) << int(paMark) << int(sb15) << 14400
                                << int(CS5) << int(PARENB | PARODD | CMSPAR) << true;
    QTest::newRow("8 space 1.5") << int(br2400) << int(db8) << int(paSpace) << int(sb15) << 2400
                                 << int(CS8) << int(PARENB | CMSPAR) << true;
}

void TestVaComm::lineSettingsReachDevice() {
    QFETCH(int, baud);
    QFETCH(int, databits);
    QFETCH(int, parity);
    QFETCH(int, stopbits);
    QFETCH(int, size);
    QFETCH(int, parityFlags);
    QFETCH(bool, twoStopBits);
    LineSettings settings{TVaBaudrate(baud), TVaDatabits(databits), TVaParity(parity),
                          TVaStopbits(stopbits)};

    // A pty forces CS8 and clears PARENB, so the size and the parity enable
    // are checked on the record the device is given.
    termios composed{};
    ComposeLineTermios(composed, settings);
    QCOMPARE(int(composed.c_cflag & CSIZE), size);
    QCOMPARE(int(composed.c_cflag & (PARENB | PARODD | CMSPAR)), parityFlags);

    TVaComm comm;
    comm.SetPortNum(kPort);
    SetLine(comm, settings);
    // Open applies the settings chosen before it.
    comm.Open();

    termios tio{};
    QCOMPARE(tcgetattr(FPty->Master(), &tio), 0);
    QTEST(ReadBaudRate(FPty->Master()), "rate");
    // PARENB is masked out of the read-back, since the pty clears it.
    QCOMPARE(int(tio.c_cflag & (PARODD | CMSPAR)), parityFlags & (PARODD | CMSPAR));
    QCOMPARE((tio.c_cflag & CSTOPB) != 0, twoStopBits);
    // Raw, no flow control, modem status ignored.
    QCOMPARE(tio.c_cflag & (CRTSCTS | CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF | ICRNL | INPCK), tcflag_t(0));
    QCOMPARE(tio.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
    QCOMPARE(tio.c_oflag & OPOST, tcflag_t(0));
}

// SettingNotTaken compares the asked settings with what the device reads back and names the first
// difference as "<asked>: the device reads back <got>"; empty text means all was taken. For a pty,
// the size and parity enable are not compared, but the parity kind and rates still are.
void TestVaComm::settingNotTaken_data() {
    QTest::addColumn<LineSettings>("asked");
    QTest::addColumn<uint>("cflag");
    QTest::addColumn<int>("inputRate");
    QTest::addColumn<int>("outputRate");
    QTest::addColumn<bool>("pseudoTerminal");
    QTest::addColumn<QString>("notTaken");

    const LineSettings plain{br9600, db8, paNone, sb1};
    const LineSettings mark7{br9600, db7, paMark, sb1};
    const LineSettings five{br9600, db5, paEven, sb15};
    const LineSettings odd6{br14400, db6, paOdd, sb2};
    // CREAD and CLOCAL are included to show that bits other than size, parity and stop bits do not
    // count.
    const uint cs8 = CS8 | CREAD | CLOCAL;
    QTest::newRow("all taken") << plain << cs8 << 9600 << 9600 << false << "";
    QTest::newRow("all taken, 5 bits, 1.5 stop bits")
        << five << uint(CS5 | PARENB | CSTOPB) << 9600 << 9600 << false << "";
    // 2 % above 14400 is 14688, so 14689 is reported.
    QTest::newRow("rate beyond 2 %")
        << odd6 << uint(CS6 | PARENB | PARODD | CSTOPB) << 14400 << 14689 << false
        << "14400 baud: the device reads back 14689 baud";
    QTest::newRow("rate within 2 %")
        << odd6 << uint(CS6 | PARENB | PARODD | CSTOPB) << 14397 << 14397 << false << "";
    // The input rate is checked on its own and named as such in the message.
    QTest::newRow("input rate apart")
        << plain << cs8 << 4800 << 9600 << false
        << "9600 baud: the device reads back an input rate of 4800 baud";
    QTest::newRow("size forced to 8") << five << uint(CS8 | PARENB | CSTOPB) << 9600 << 9600
                                      << false << "5 data bits: the device reads back 8 data bits";
    QTest::newRow("no mark parity: odd")
        << mark7 << uint(CS7 | PARENB | PARODD) << 9600 << 9600 << false
        << "mark parity: the device reads back odd parity";
    QTest::newRow("parity dropped") << odd6 << uint(CS6 | CSTOPB) << 14400 << 14400 << false
                                    << "odd parity: the device reads back no parity";
    QTest::newRow("parity added") << plain << uint(CS8 | PARENB) << 9600 << 9600 << false
                                  << "no parity: the device reads back even parity";
    QTest::newRow("two stop bits dropped")
        << odd6 << uint(CS6 | PARENB | PARODD) << 14400 << 14400 << false
        << "2 stop bits: the device reads back 1 stop bit";
    QTest::newRow("1.5 stop bits dropped") << five << uint(CS5 | PARENB) << 9600 << 9600 << false
                                           << "1.5 stop bits: the device reads back 1 stop bit";
    QTest::newRow("stop bit added") << plain << uint(CS8 | CSTOPB) << 9600 << 9600 << false
                                    << "1 stop bit: the device reads back 2 stop bits";
    // A pty forces 8 bits and clears the parity enable, but keeps the rest.
    QTest::newRow("pty: 8 bits, parity enable cleared")
        << mark7 << uint(CS8 | PARODD | CMSPAR) << 9600 << 9600 << true << "";
    QTest::newRow("pty: parity kind lost") << mark7 << uint(CS8 | PARODD) << 9600 << 9600 << true
                                           << "mark parity: the device reads back odd parity";
    QTest::newRow("pty: rate") << plain << uint(CS8) << 9600 << 19200 << true
                               << "9600 baud: the device reads back 19200 baud";
}

void TestVaComm::settingNotTaken() {
    QFETCH(LineSettings, asked);
    QFETCH(uint, cflag);
    QFETCH(int, inputRate);
    QFETCH(int, outputRate);
    QFETCH(bool, pseudoTerminal);
    // Read back as cflag, input rate, output rate.
    const LineReadBack got{cflag, inputRate, outputRate};
    QTEST(QString::fromStdString(SettingNotTaken(asked, got, pseudoTerminal)), "notTaken");
}

// What the kernel's drivers read back for the rates the program uses (their set_termios: each
// reports the rate it runs through tty_encode_baud_rate, or leaves the one asked for).
void TestVaComm::driverReadBack_data() {
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("readBack");
    QTest::addColumn<bool>("taken");
    struct Driver {
        const char* name;
        std::map<int, int> reported; // the rates it does not report as asked
    };
    const Driver drivers[] = {
        {"8250 (1.8432 MHz)", {}},
        {"ftdi_sio FT232R", {}},
        {"ftdi_sio SIO", {{14400, 9600}}}, // no divisor for 14400: runs 9600
        {"pl2303", {}},
        {"ch341", {}},
        {"cdc_acm", {}},
        {"cp210x CP2102 (AN205 table)", {}},
        // 48 MHz / (2 x round(24 MHz / rate)): the rate the chip really runs.
        {"cp210x CP2104, CP2102N", {{14400, 14397}, {57600, 57553}, {115200, 115384}}},
        // The second port's lowest rate is 2400.
        {"cp210x CP2105 SCI", {{300, 2400}, {600, 2400}, {1200, 2400}}},
    };
    for (const Driver& driver : drivers) {
        for (const int rate :
             {300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200}) {
            const auto reported = driver.reported.find(rate);
            const int readBack = reported == driver.reported.end() ? rate : reported->second;
            // Integer form of ±2 %: for 57600 the bounds are 57600 × 49 / 50 = 56448 and 57600 ×
            // 51 / 50 = 58752, which the four edge rows probe one apart. The CP2104 115384 for
            // 115200 lies within; the CP2105 2400 for 300 does not.
            const bool taken = readBack * 50 >= rate * 49 && readBack * 50 <= rate * 51;
            QTest::addRow("%s %d", driver.name, rate) << rate << readBack << taken;
        }
    }
    QTest::newRow("2 % below") << 57600 << 56448 << true;
    QTest::newRow("beyond 2 % below") << 57600 << 56447 << false;
    QTest::newRow("2 % above") << 57600 << 58752 << true;
    QTest::newRow("beyond 2 % above") << 57600 << 58753 << false;
}

void TestVaComm::driverReadBack() {
    QFETCH(int, asked);
    QFETCH(int, readBack);
    QFETCH(bool, taken);
    // Every rate in the table must have a code, since the optional is dereferenced unchecked.
    const LineSettings settings{*BaudRateCode(asked), db8, paNone, sb1};
    const LineReadBack got{CS8 | CREAD | CLOCAL, readBack, readBack};
    const std::string notTaken = SettingNotTaken(settings, got, false);
    QCOMPARE(notTaken.empty(), taken);
    if (!taken)
        QCOMPARE(QString::fromStdString(notTaken),
                 QStringLiteral("%1 baud: the device reads back %2 baud").arg(asked).arg(readBack));
}

void TestVaComm::changeWhileOpenTakesEffect() {
    TVaComm comm;
    comm.SetPortNum(kPort);
    comm.Open();
    // 57600 is the rate a fresh TVaComm opens with.
    QCOMPARE(ReadBaudRate(FPty->Master()), 57600);

    // Each setter called while open reaches the device at once.
    comm.SetBaudrate(br14400);
    QCOMPARE(ReadBaudRate(FPty->Master()), 14400);
    comm.SetBaudrate(br115200);
    comm.SetParity(paMark);
    comm.SetStopbits(sb2);
    QCOMPARE(ReadBaudRate(FPty->Master()), 115200);
    termios tio{};
    tcgetattr(FPty->Master(), &tio);
    // PARENB is not checked, since the pty clears it.
    QCOMPARE(tio.c_cflag & (PARODD | CMSPAR | CSTOPB), tcflag_t(PARODD | CMSPAR | CSTOPB));
}

void TestVaComm::bothSpeedsFollowEveryRateChange_data() {
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<bool>("reopen");
    // 14400 is the one rate set apart from the others (termios2).
    QTest::newRow("14400 then 9600 while open") << QList<int>{br14400, br9600} << false;
    QTest::newRow("14400 then 9600 across close and reopen") << QList<int>{br14400, br9600} << true;
    QTest::newRow("14400, 57600, 14400, 115200")
        << QList<int>{br14400, br57600, br14400, br115200} << false;
}

void TestVaComm::bothSpeedsFollowEveryRateChange() {
    QFETCH(QList<int>, codes);
    QFETCH(bool, reopen);
    TVaComm comm;
    comm.SetPortNum(kPort);
    comm.Open();
    for (int code : codes) {
        // The reopen rows close before each change and open after it, so the change is applied by
        // Open instead of while open.
        if (reopen)
            comm.Close();
        comm.SetBaudrate(TVaBaudrate(code));
        if (reopen)
            comm.Open();
        const int rate = BaudRateValue(TVaBaudrate(code));
        QCOMPARE(ReadBaudRate(FPty->Master()), rate);
        // The input rate is checked too, so a rate left over from an earlier change shows.
        QCOMPARE(ReadInputBaudRate(FPty->Master()), rate);
    }
}

void TestVaComm::fourDataBitsAreRefused() {
    TVaComm comm;
    comm.SetPortNum(kPort);
    comm.SetDatabits(db4);
    // db4 is refused at Open with the device named, and the port stays closed.
    const QString error = OpenError(comm);
    QCOMPARE(error, "Can't open specified device COM201: " + FPty->SlavePath() +
                        " (4 data bits are not supported)");
    QVERIFY(!comm.Active());

    // While open the change is refused and the old size stays.
    comm.SetDatabits(db7);
    comm.Open();
    // Refused while open as well; the old size stays and the port still writes.
    QVERIFY_THROWS_EXCEPTION(EVaCommError, comm.SetDatabits(db4));
    QCOMPARE(comm.Databits(), db7);
    QVERIFY(comm.WriteText("ok"));
}

void TestVaComm::refusedChangeWhileOpenRaises_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("setting");
    QTest::newRow("baud rate") << 0 << int(br14400) << "14400 baud";
    QTest::newRow("data bits") << 1 << int(db7) << "7 data bits";
    QTest::newRow("parity") << 2 << int(paSpace) << "space parity";
    QTest::newRow("stop bits") << 3 << int(sb15) << "1.5 stop bits";
}

void TestVaComm::refusedChangeWhileOpenRaises() {
    QFETCH(int, field);
    QFETCH(int, code);
    QFETCH(QString, setting);
    TVaComm comm;
    comm.SetPortNum(kPort);
    comm.Open();
    // A hung-up terminal refuses every setting.
    FPty->CloseMaster();
    // With the master closed the slave is hung up, so every setting fails with EIO (Error 5) and
    // the message names the setting from the data row.
    const LineSettings before{comm.Baudrate(), comm.Databits(), comm.Parity(), comm.Stopbits()};
    try {
        switch (field) {
        case 0:
            comm.SetBaudrate(TVaBaudrate(code));
            break;
        case 1:
            comm.SetDatabits(TVaDatabits(code));
            break;
        case 2:
            comm.SetParity(TVaParity(code));
            break;
        default:
            comm.SetStopbits(TVaStopbits(code));
        }
        QFAIL("the refused setting passed");
    } catch (const EVaCommError& e) {
        QCOMPARE(QString::fromStdString(e.what()),
                 QString("Can't change the line settings of COM201: %1 (%2: Error 5, %3)")
                     .arg(FPty->SlavePath(), setting, std::strerror(EIO)));
    }
    // The component still reports what the line has.
    QCOMPARE(comm.Baudrate(), before.baudrate);
    QCOMPARE(comm.Databits(), before.databits);
    QCOMPARE(comm.Parity(), before.parity);
    QCOMPARE(comm.Stopbits(), before.stopbits);
}

void TestVaComm::writesFromAnotherThreadArriveInOrder() {
    TVaComm comm;
    comm.SetPortNum(kPort);
    comm.SetBaudrate(br115200);
    comm.Open();

    const QByteArray sent = Pattern(200 * 1024);
    std::atomic<bool> allWritten{true};
    // Pieces are 1 + at % 1029 bytes: 1, 2, 4, 8 and so on. The main thread reads the master
    // meanwhile, so the pty never fills.
    std::thread writer([&] {
        // Uneven pieces, as a transfer writes headers and blocks separately.
        for (qsizetype at = 0; at < sent.size();) {
            const int piece =
                static_cast<int>(std::min<qsizetype>(1 + at % 1029, sent.size() - at));
            if (!comm.WriteBuf(sent.constData() + at, piece))
                allWritten = false;
            at += piece;
        }
    });
    // Uses the default 5 s idle limit, which ends the read if bytes stop coming.
    const QByteArray received = FPty->ReadMaster(sent.size());
    writer.join();
    QVERIFY(allWritten);
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);
}

void TestVaComm::stalledWriteGivesUp() {
    // Nobody reads the master: the pty fills and the write must fail, not hang.
    TVaComm comm;
    comm.SetPortNum(kPort);
    comm.SetBaudrate(br115200);
    comm.Open();
    // 1 MiB is more than the pty takes; the write reports failure but the port stays open.
    QVERIFY(!comm.WriteBuf(Pattern(1024 * 1024).constData(), 1024 * 1024));
    QVERIFY(comm.Active());
}

void TestVaComm::closeEndsWaitingWrite() {
    TVaComm comm;
    comm.SetPortNum(kPort);
    comm.SetBaudrate(br300); // a stall limit of over a minute
    comm.Open();
    std::atomic<int> result{-1};
    const QByteArray big = Pattern(1024 * 1024);
    // -1 means still waiting, 1 success, 0 failure.
    std::thread writer([&] { result = comm.WriteBuf(big.constData(), big.size()) ? 1 : 0; });
    QTest::qWait(300);
    // After 300 ms the write must still be blocked, or Close would not be what ends it.
    QCOMPARE(result.load(), -1);
    comm.Close();
    // Close wakes the blocked write, which returns false; after that, writes on the closed port
    // fail too.
    QTRY_COMPARE_WITH_TIMEOUT(result.load(), 0, 10000);
    writer.join();
    QVERIFY(!comm.WriteText("x"));
}

// The far end never reads and the pty's queue is full: a short command at 300
// baud gives up once its few bytes had their time plus the margin (not after a
// whole kernel buffer's time, over a minute), and Close returns at once.
void TestVaComm::commandIntoStuckLineGivesUpAndCloses() {
    TVaComm comm;
    comm.SetPortNum(kPort);
    comm.SetBaudrate(br300);
    comm.Open();
    const int slave = FPty->Slave();
    // The test's own slave descriptor is made non-blocking so that the filling writes below stop
    // when full instead of waiting.
    QVERIFY(fcntl(slave, F_SETFL, fcntl(slave, F_GETFL) | O_NONBLOCK) == 0);
    // Full once a pause for the pty to move its buffers on leaves no room.
    const QByteArray filler(4096, 'f');
    // Filling the slave's output, which the master never reads: 4096-byte pieces, then single
    // bytes, then a 50 ms pause. This repeats until a whole pass writes nothing.
    for (bool room = true; room; QThread::msleep(50)) {
        room = false;
        for (int piece : {4096, 1}) {
            while (::write(slave, filler.constData(), piece) > 0)
                room = true;
        }
    }
    std::atomic<bool> done{false};
    bool written = true;
    qint64 closeMs = -1;
    // The write and the Close run in another thread so that the main thread can stop waiting after
    // 8 s and force a Close.
    std::thread window([&] {
        written = comm.WriteText("*RST\r\n");
        QElapsedTimer clock;
        clock.start();
        comm.Close();
        closeMs = clock.elapsed();
        done = true;
    });
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, 8000);
    if (!ended)
        comm.Close(); // wakes the write, so that the thread ends
    window.join();
    QVERIFY2(ended, "the command into the stuck line did not give up");
    QVERIFY(!written);
    // The Close after the failed write must take under 1 s.
    QVERIFY2(closeMs < 1000, qPrintable(QString("Close took %1 ms").arg(closeMs)));
}

// A pty's far end may not have read a command yet when the port closes (the
// simulator after "*RST"): dropping queued output at the close is for a write
// that gave up only.
// Whether the pty has passed the bytes on by the close is a race: many rounds.
void TestVaComm::closeKeepsWhatWentOutWhole() {
    TVaComm comm;
    comm.SetPortNum(kPort);
    int lost = 0;
    for (int round = 0; round < 50; ++round) {
        comm.Open();
        QVERIFY(comm.WriteText("*RST\r\n"));
        comm.Close();
        // Each round reads with a 1 s idle limit; any round missing the exact six bytes counts as
        // lost.
        if (FPty->ReadMaster(6, 1000) != "*RST\r\n")
            ++lost;
    }
    QCOMPARE(lost, 0);
}

void TestVaComm::chunksReachHandlerAndActiveClient() {
    TVaComm comm;
    comm.SetPortNum(kPort);
    RecordingClient active;
    active.SetComm(&comm);
    // Only the client set active gets chunks, in the reader thread; the inactive client must get
    // nothing.
    active.SetDispatcherActive(true);
    RecordingClient inactive;
    inactive.SetComm(&comm);

    QByteArray handled;
    QThread* handlerThread = nullptr;
    comm.SetOnRxBuf([&](TVaComm* sender, const char* data, int count) {
        QCOMPARE(sender, &comm);
        handled.append(data, count);
        handlerThread = QThread::currentThread();
    });
    comm.Open();

    const QByteArray sent = Pattern(10000);
    FPty->WriteMaster(sent);
    // The OnRxBuf handler runs in the test's own thread through the event loop that QTRY runs, and
    // gets comm as sender.
    QTRY_COMPARE_WITH_TIMEOUT(handled.size(), sent.size(), 10000);
    QVERIFY(handled == sent);
    QCOMPARE(handlerThread, QThread::currentThread());
    QTRY_COMPARE_WITH_TIMEOUT(active.Received().size(), sent.size(), 10000);
    QVERIFY(active.Received() == sent);
    QVERIFY(active.Thread() != std::this_thread::get_id());
    QVERIFY(inactive.Received().isEmpty());
}

void TestVaComm::handlerBoundAtDeliveryIsCalled() {
    TVaComm comm;
    comm.SetPortNum(kPort);
    RecordingClient client; // shows when the reader has passed the chunk on
    client.SetComm(&comm);
    client.SetDispatcherActive(true);
    QByteArray first;
    QByteArray second;
    comm.SetOnRxBuf([&](TVaComm*, const char* data, int count) { first.append(data, count); });
    comm.Open();

    FPty->WriteMaster("abc");
    // The chunk stays queued for the event loop, since this wait does not run it.
    QVERIFY(WaitOutsideEventLoop([&] { return client.Received() == "abc"; }));
    // Rebound before the GUI thread got to the chunk: the new handler gets it.
    comm.SetOnRxBuf([&](TVaComm*, const char* data, int count) { second.append(data, count); });
    QTRY_COMPARE_WITH_TIMEOUT(second, QByteArray("abc"), 10000);
    QVERIFY(first.isEmpty());

    // Unbound at delivery time: dropped, and nothing breaks.
    FPty->WriteMaster("def");
    QVERIFY(WaitOutsideEventLoop([&] { return client.Received() == "abcdef"; }));
    // Unbound while "def" is still queued: the next event-loop run drops it.
    comm.SetOnRxBuf(nullptr);
    QTest::qWait(50);
    QCOMPARE(second, QByteArray("abc"));
}

void TestVaComm::undeliveredChunksAreDropped_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("purge") << "purge";
    QTest::newRow("close") << "close";
    QTest::newRow("close and reopen") << "reopen";
}

void TestVaComm::undeliveredChunksAreDropped() {
    QFETCH(QString, action);
    TVaComm comm;
    comm.SetPortNum(kPort);
    RecordingClient client;
    client.SetComm(&comm);
    client.SetDispatcherActive(true);
    QByteArray handled;
    comm.SetOnRxBuf([&](TVaComm*, const char* data, int count) { handled.append(data, count); });
    comm.Open();

    FPty->WriteMaster("stale");
    QVERIFY(WaitOutsideEventLoop([&] { return client.Received() == "stale"; }));
    // Purge, close, and close-then-reopen must each drop the "stale" chunk still queued for the
    // handler.
    if (action == "purge") {
        comm.PurgeReadWrite();
    } else {
        comm.Close();
        if (action == "reopen")
            comm.Open();
    }
    if (comm.Active()) {
        FPty->WriteMaster("fresh");
        // The exact comparison shows that "stale" did not arrive ahead of "fresh".
        QTRY_COMPARE_WITH_TIMEOUT(handled, QByteArray("fresh"), 10000);
    } else {
        QTest::qWait(50);
        // Closed: nothing may arrive in 50 ms of event loop.
        QCOMPARE(handled, QByteArray());
    }
}

// A purge that comes while the reader is between reading a chunk and handing
// it on must still drop that chunk. The moment cannot be chosen from outside,
// so many rounds purge at varied short delays after the stale bytes went out.
void TestVaComm::purgeDropsChunksReadJustBeforeIt() {
    constexpr int kRounds = 10000;
    TVaComm comm;
    comm.SetPortNum(kPort);
    QByteArray handled;
    comm.SetOnRxBuf([&](TVaComm*, const char* data, int count) { handled.append(data, count); });
    comm.Open();
    int staleDelivered = 0;
    for (int round = 0; round < kRounds; ++round) {
        FPty->WriteMaster("a");
        // A busy wait of 0 to 60 µs, since sleeps are too coarse to shift the purge through the
        // reader's short window.
        const auto purgeAt =
            std::chrono::steady_clock::now() + std::chrono::microseconds(round % 61);
        while (std::chrono::steady_clock::now() < purgeAt) {
        }
        comm.PurgeReadWrite();
        FPty->WriteMaster("b");
        // Each chunk posts an event, so waiting for events does not miss the marker.
        while (!handled.contains('b'))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // 'a' may also have been purged before it was read; only its delivery counts.
        if (handled.contains('a'))
            ++staleDelivered;
        handled.clear();
    }
    QCOMPARE(staleDelivered, 0);
}

// A transfer begins with a purge and then takes the chunks: one read before the purge, whose
// delivery to the clients is still under way, must not reach it.
void TestVaComm::transferNeverGetsAChunkReadBeforeItsPurge() {
    TVaComm comm;
    comm.SetPortNum(kPort);
    RecordingClient earlier; // holds the reader inside the stale chunk's delivery
    earlier.SetComm(&comm);
    earlier.SetDispatcherActive(true);
    RecordingClient transfer;
    transfer.SetComm(&comm);
    std::atomic<bool> delivering{false};
    std::atomic<bool> release{false};
    // Only the first call blocks, holding the reader in the stale chunk's delivery until release;
    // later calls return at once.
    earlier.onData = [&] {
        if (!delivering.exchange(true))
            WaitOutsideEventLoop([&] { return release.load(); });
    };
    comm.Open();

    FPty->WriteMaster("stale");
    QVERIFY(WaitOutsideEventLoop([&] { return delivering.load(); }));
    comm.PurgeReadWrite();
    // transfer is attached after earlier, so it would be served later in the stale chunk's
    // delivery; it becomes active only after the purge.
    transfer.SetDispatcherActive(true);
    release = true;
    FPty->WriteMaster("fresh");
    QVERIFY(WaitOutsideEventLoop([&] { return transfer.Received().contains("fresh"); }));
    // Exact equality shows the stale chunk never reached transfer.
    QCOMPARE(transfer.Received(), QByteArray("fresh"));
}

void TestVaComm::closeFromInsideHandlers_data() {
    QTest::addColumn<bool>("fromClient");
    QTest::newRow("receive handler") << false;
    QTest::newRow("client in reader thread") << true;
}

void TestVaComm::closeFromInsideHandlers() {
    QFETCH(bool, fromClient);
    TVaComm comm;
    comm.SetPortNum(kPort);
    RecordingClient client;
    client.SetComm(&comm);
    client.SetDispatcherActive(true);
    RecordingClient later; // served after `client`
    later.SetComm(&comm);
    later.SetDispatcherActive(true);
    std::atomic<int> calls{0};
    // The client closes from the reader thread; the handler closes from the test's thread through
    // the event loop.
    if (fromClient) {
        client.onData = [&] {
            ++calls;
            comm.Close();
        };
    } else {
        comm.SetOnRxBuf([&](TVaComm*, const char*, int) {
            ++calls;
            comm.Close();
        });
    }
    comm.Open();
    FPty->WriteMaster("x");
    QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!comm.Active(), 10000);
    // What the closed port received goes no further once it is closed.
    QCOMPARE(later.Received(), fromClient ? QByteArray() : QByteArray("x"));

    // The port opens again and works.
    client.onData = nullptr;
    // Both callbacks are cleared so that the data after reopening does not close the port again.
    comm.SetOnRxBuf(nullptr);
    comm.Open();
    QVERIFY(comm.WriteText("ok"));
    QCOMPARE(FPty->ReadMaster(2), QByteArray("ok"));
}

void TestVaComm::closeFromReaderThreadRaces_data() {
    QTest::addColumn<bool>("destroyEachRound");
    QTest::newRow("port reopened, written and closed meanwhile") << false;
    QTest::newRow("port destroyed meanwhile") << true;
}

// A client closes the port from its reader thread as soon as data arrives,
// while another thread opens, writes and closes (or destroys) the port.
void TestVaComm::closeFromReaderThreadRaces() {
    QFETCH(bool, destroyEachRound);
    constexpr int kRounds = 3000;
    std::atomic<bool> finished{false};
    std::atomic<bool> dataSeen{false};
    QString failure;
    // The rounds run in their own thread so that the test's thread can notice a deadlock by a
    // timeout.
    std::thread loop([&] {
        std::unique_ptr<TVaComm> comm;
        std::unique_ptr<RecordingClient> client;
        try {
            for (int round = 0; round < kRounds; ++round) {
                if (!comm || destroyEachRound) {
                    client.reset();
                    comm = std::make_unique<TVaComm>();
                    comm->SetPortNum(kPort);
                    client = std::make_unique<RecordingClient>();
                    client->SetComm(comm.get());
                    client->SetDispatcherActive(true);
                    // The callback holds the raw port pointer of its round, so it closes the port
                    // it was made for.
                    client->onData = [&dataSeen, port = comm.get()] {
                        dataSeen = true;
                        port->Close();
                    };
                }
                dataSeen = false;
                comm->Open();
                FPty->WriteMaster("x");
                comm->WriteText("y");
                // On while the reader is inside (or about to enter) its Close.
                for (int spin = 0; !dataSeen && spin < 100000; ++spin)
                    std::this_thread::yield();
                // Destroying or closing here can meet the reader thread inside its own Close.
                if (destroyEachRound)
                    comm.reset();
                else
                    comm->Close();
                // An idle limit of 0 drains what is left on the master without waiting, so nothing
                // carries into the next round.
                FPty->ReadMaster(4096, 0);
            }
        } catch (const std::exception& e) {
            // An exception leaving the thread would end the process, so it is kept and compared
            // after the join.
            failure = QString::fromUtf8(e.what());
        }
        client.reset();
        comm.reset();
        finished = true;
    });
    // A deadlock leaves threads that cannot be joined: end the process.
    if (!QTest::qWaitFor([&] { return finished.load(); }, 120000))
        qFatal("Open and Close deadlocked");
    loop.join();
    QCOMPARE(failure, QString());
}

void TestVaComm::clientsComeAndGoWhileDataFlows() {
    TVaComm comm;
    comm.SetPortNum(kPort);
    comm.Open();
    std::atomic<bool> stop{false};
    // The feeder writes 64 bytes every 200 µs while clients are attached and destroyed.
    std::thread feeder([&] {
        while (!stop) {
            FPty->WriteMaster(QByteArray(64, 'z'));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    int gotData = 0;
    // Each client is attached for 500 µs and then deleted while data may be in delivery. At least
    // one must have received data, so that delivery did happen during the churn.
    for (int i = 0; i < 200; ++i) {
        auto* client = new RecordingClient;
        client->SetComm(&comm);
        client->SetDispatcherActive(true);
        QThread::usleep(500);
        if (!client->Received().isEmpty())
            ++gotData;
        delete client;
    }
    stop = true;
    feeder.join();
    QVERIFY(gotData > 0);
}

void TestVaComm::openErrors_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("message");
    // A number with no table entry gives only the number; a missing path is named in the error
    // too.
    QTest::newRow("no table entry") << 250 << QString() << "Specified device not found (COM250).";
    QTest::newRow("device missing") << kSecondPort << "/dev/no-such-tty"
                                    << "Specified device not found (COM202: /dev/no-such-tty).";
    QTest::newRow("not a terminal")
        << kSecondPort << "/dev/null"
        << "Can't open specified device COM202: /dev/null (not a terminal)";
    QTest::newRow("folder") << kSecondPort << "/tmp"
                            << "Can't open specified device COM202: /tmp (not a terminal)";
    // Opening them would reach this process's own terminal, the system console or a new pty.
    for (const char* system : {"/dev/tty", "/dev/console", "/dev/ptmx"})
        QTest::addRow("%s", system)
            << kSecondPort << system
            << QStringLiteral("Can't open specified device COM202: %1 (not a serial line: the "
                              "kernel's own terminal device)")
                   .arg(system);
}

void TestVaComm::openErrors() {
    QFETCH(int, port);
    QFETCH(QString, device);
    // These entries join the global overrides; the next init replaces them.
    if (!device.isEmpty())
        ComPortTable::Global().SetEntry(port, device);
    TVaComm comm;
    comm.SetPortNum(port);
    QTEST(OpenError(comm), "message");
    QVERIFY(!comm.Active());
    // A port whose open failed stays closed and its writes fail.
    QVERIFY(!comm.WriteText("x"));
}

void TestVaComm::secondOpenOfSameDeviceIsRefused() {
    // The same slave under a second number, so the second open meets the device already held by
    // the first.
    ComPortTable::Global().SetEntry(kSecondPort, FPty->SlavePath());
    TVaComm first;
    first.SetPortNum(kPort);
    first.Open();
    TVaComm second;
    second.SetPortNum(kSecondPort);
    QCOMPARE(OpenError(second), "Can't open specified device COM202: " + FPty->SlavePath() +
                                    " (Error 16, " + std::strerror(EBUSY) +
                                    " - the port is already open)");

    // Free again once the first has closed it.
    first.Close();
    second.Open();
    QVERIFY(second.Active());
}

// A stale entry names a pseudo-terminal that a shell's session has taken since.
void TestVaComm::sessionTerminalIsRefused() {
    // The slave is made cooked, with canonical input, echo and signals, like a shell's terminal.
    termios cooked{};
    QCOMPARE(tcgetattr(FPty->Slave(), &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    QCOMPARE(tcsetattr(FPty->Slave(), TCSANOW, &cooked), 0);
    int ready[2];
    int release[2];
    QCOMPARE(pipe(ready), 0);
    QCOMPARE(pipe(release), 0);
    const pid_t shell = fork();
    // The child starts a session, takes the slave as its controlling terminal, signals on one pipe
    // and waits on the other. The open below thus meets a terminal held by a live session whose id
    // is the child's pid.
    if (shell == 0) {
        char byte = 0;
        // On failure the child exits without signalling, the parent's read returns 0 and taken is
        // false.
        if (setsid() < 0 || ioctl(FPty->Slave(), TIOCSCTTY, 0) < 0)
            _exit(1);
        [[maybe_unused]] ssize_t n = ::write(ready[1], "x", 1);
        n = ::read(release[0], &byte, 1);
        _exit(0);
    }
    char byte = 0;
    const bool taken = ::read(ready[0], &byte, 1) == 1;

    TVaComm comm;
    comm.SetPortNum(kPort);
    const QString error = OpenError(comm);
    termios after{};
    // Read back before the child is released, to show that the refused open left the cooked flags
    // as they were.
    tcgetattr(FPty->Slave(), &after);
    [[maybe_unused]] const ssize_t n = ::write(release[1], "x", 1);
    waitpid(shell, nullptr, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
    QVERIFY(taken);
    QCOMPARE(error, QString("Can't open specified device COM201: %1 (the terminal of session %2, "
                            "a shell or a login, not a free serial line)")
                        .arg(FPty->SlavePath())
                        .arg(shell));
    QVERIFY(!comm.Active());
    QCOMPARE(after.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG));
}

void TestVaComm::permissionDenied() {
    // Root ignores file modes: try as nobody in a child process.
    QCOMPARE(chmod(FPty->SlavePath().toLocal8Bit().constData(), 0600), 0);
    int pipeFds[2];
    QCOMPARE(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // 65534 is taken as nobody's uid; exit code 2 marks a child that could not drop root.
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(2);
        if (geteuid() == 0)
            _exit(2);
        TVaComm comm;
        comm.SetPortNum(kPort);
        const QByteArray error = OpenError(comm).toUtf8();
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], error.constData(), error.size());
        _exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray error;
    char buffer[512];
    // Reads until the child exits and its write end closes.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        error.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
        QSKIP("cannot drop privileges to check a denied open");
    QCOMPARE(QString::fromUtf8(error), "Can't open specified device COM201: " + FPty->SlavePath() +
                                           " (Error 13, Permission denied)");
}

void TestVaComm::operationsWhileOpenAreRefused() {
    TVaComm comm;
    comm.SetPortNum(kPort);
    comm.Open();
    // A second Open on an open port is refused with the same text as a port change.
    QCOMPARE(OpenError(comm), kWhileOpen);
    try {
        comm.SetPortNum(kSecondPort);
        QFAIL("PortNum changed while open");
    } catch (const EVaCommError& e) {
        QCOMPARE(e.what(), kWhileOpen);
    }
    // The refused change leaves the number and the open state as they were.
    QCOMPARE(comm.PortNum(), kPort);
    QVERIFY(comm.Active());
    comm.Close();
    comm.Close(); // nothing when closed
    comm.SetPortNum(kSecondPort);
    QCOMPARE(comm.PortNum(), kSecondPort);
}

void TestVaComm::hangUpReportsErrorAndFailsWrites() {
    TVaComm comm;
    comm.SetPortNum(kPort);
    int errors = 0;
    QThread* errorThread = nullptr;
    comm.SetOnError([&](TVaComm*, int e) {
        errors |= e;
        errorThread = QThread::currentThread();
    });
    // Counted while closed, so the reader thread that Open starts must be gone again after the
    // hang-up.
    const int threadsWhileClosed = ThreadCount();
    comm.Open();
    QVERIFY(comm.WriteText("before"));
    QCOMPARE(FPty->ReadMaster(6), QByteArray("before"));

    FPty->CloseMaster();
    // The error handler is called in the test's own thread, with ceDeviceGone among the OR'ed
    // flags.
    QTRY_VERIFY_WITH_TIMEOUT((errors & ceDeviceGone) != 0, 10000);
    QCOMPARE(errorThread, QThread::currentThread());
    // The reader has stopped rather than spinning on the hung-up device.
    QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), threadsWhileClosed, 10000);
    // Writes fail after the hang-up, and again on a second try.
    QVERIFY(!comm.WriteText("after"));
    QVERIFY(!comm.WriteText("after"));
    comm.Close();
    QVERIFY(!comm.Active());
}

void TestVaComm::modemLinesOnDeviceWithoutThem() {
    TVaComm comm;
    comm.SetPortNum(kPort);
    // The pty has no modem lines: setting DTR, closed or open, must not throw, and CTS and DSR
    // read false.
    comm.SetDTR(true); // closed: no effect
    QVERIFY(!comm.CTS());
    QVERIFY(!comm.DSR());
    comm.Open();
    comm.SetDTR(true);
    comm.SetRTS(true);
    QVERIFY(!comm.CTS());
    QVERIFY(!comm.DSR());
    QVERIFY(comm.WriteText("still works"));
}

QTEST_GUILESS_MAIN(TestVaComm)
#include "test_va_comm.moc"
