// The real program over the kernel's own serial drivers: an x86_64 guest in qemu (software
// emulation) boots Debian's kernel with an initramfs built here from the installed packages
// (busybox, the kernel's modules, the program with its libraries and Qt's offscreen plugin). Its
// 8250 UARTs (one on the ISA bus, one on a PCI card) and its FTDI adapters (usb-serial on an xHCI
// controller, driven by ftdi_sio) each run into a simulated instrument on the host. qemu sets the
// host's pty to the rate the guest's driver asked for, so an upload that arrives proves that the
// driver really set it. Two more 8250s on PCI run into ptys that the test holds stopped, as a far
// end's flow control would, so that the driver's queue and the UART keep what the program wrote.
// The guest's init runs every case in one boot and reports on its console.

#include "tests/common/pty_pair.h"
#include "tests/sim/sim_fixture.h"
#include "tests/upload/zip_fixture.h"
#include "tests/ymodem/scripted_peer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

const char kQemu[] = "qemu-system-x86_64";
// Boot, five program runs and the unplug under software emulation on a loaded machine.
constexpr int kGuestMs = 300000;

struct GuestPort {
    const char* name; // the row's name
    int number;       // COMn in the guest's settings file
    int baud;         // the instrument's own rate
    const char* package;
    int imageSize;
};
// As the guest's init names them.
const GuestPort kUploads[] = {
    {"8250 on ISA at 9600", 2, 9600, "rs_fw_uart_9600.zip", 6000},
    {"8250 on PCI at 57600", 5, 57600, "rs_fw_uart_57600.zip", 20000},
    {"FTDI at 9600", 33, 9600, "rs_fw_ftdi_9600.zip", 6000},
    {"FTDI at 57600", 34, 57600, "rs_fw_ftdi_57600.zip", 20000},
};
const GuestPort kUnplugged = {"FTDI pulled", 35, 9600, "rs_fw_unplug.zip", 65536};
// The 8250s on PCI that the guest's init writes to at 300 baud, by their slots.
constexpr int kHeldPort = 6;
constexpr int kStoppedPort = 7;
// How long the far end holds COM6 from the guest's word on: longer than a fixed 2 s bound on the
// output wait, shorter than the line time of the write and the wait's margin (5.4 s).
constexpr int kHoldMs = 3500;

// The host's end of a guest's UART, held stopped (TCOOFF) so that qemu cannot pass on what the
// UART sends, until it is let go, if ever.
class HeldLine {
public:
    HeldLine() : FHolder([this] { Hold(); }) {}
    ~HeldLine() {
        FDone = true;
        FHolder.join();
    }
    HeldLine(const HeldLine&) = delete;
    HeldLine& operator=(const HeldLine&) = delete;

    QString Path() const { return FPty.SlavePath(); }
    void LetGoIn(int ms) {
        FLetGoAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }

private:
    // Stopped again every round: qemu sets the line up when it opens it.
    void Hold() {
        while (!FDone) {
            tcflow(FPty.Slave(),
                   std::chrono::steady_clock::now() < FLetGoAt.load() ? TCOOFF : TCOON);
            FPty.ReadMaster(1 << 16, 0);
            QThread::msleep(20);
        }
    }

    PtyPair FPty;
    std::atomic<bool> FDone{false};
    std::atomic<std::chrono::steady_clock::time_point> FLetGoAt{
        std::chrono::steady_clock::time_point::max()};
    std::thread FHolder; // last: it starts at once and uses the members above
};

QString Run(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return "failed: " + QString::fromLocal8Bit(process.readAll()).trimmed() +
               process.errorString();
    return {};
}

// Debian's kernel package, as scripts/install-deps downloads it: the newest there.
QString KernelPackage() {
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME", QDir::homePath() + "/.cache");
    const QDir folder(cache + "/quorlink/guest");
    const QStringList packages =
        folder.entryList({"linux-image-*-amd64_*_amd64.deb"}, QDir::Files, QDir::Name);
    return packages.isEmpty() ? QString() : folder.filePath(packages.last());
}

QString WhyGuestCannotRun() {
    if (QStandardPaths::findExecutable(kQemu).isEmpty())
        return QStringLiteral("%1 is not installed (scripts/install-deps installs it)").arg(kQemu);
    if (const QString failed = Run(kQemu, {"--version"}, 30000); !failed.isEmpty())
        return QStringLiteral("%1 does not run here: %2").arg(kQemu, failed);
    if (KernelPackage().isEmpty())
        return QStringLiteral("Debian's kernel package is not in ~/.cache/quorlink/guest "
                              "(scripts/install-deps downloads it)");
    if (!QFile::exists("/bin/busybox"))
        return QStringLiteral("busybox is missing (scripts/install-deps installs busybox-static)");
    return {};
}

// Reads from `fd` until `marker` has come; false after timeoutMs.
bool ReadUntil(int fd, const QByteArray& marker, int timeoutMs) {
    QByteArray seen;
    const QDeadlineTimer deadline(timeoutMs);
    while (!seen.contains(marker)) {
        pollfd in{fd, POLLIN, 0};
        char chunk[512];
        if (poll(&in, 1, int(deadline.remainingTime())) <= 0)
            return false;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        seen.append(chunk, n);
    }
    return true;
}

// One command into qemu's monitor on its Unix socket, answered by the next prompt; empty or
// what failed.
QString TellMonitor(const QString& socketPath, const QByteArray& command) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const QByteArray line = command + '\n';
    const QByteArray prompt = "(qemu) ";
    QString failure;
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        failure = QString::fromLocal8Bit(std::strerror(errno));
    else if (!ReadUntil(fd, prompt, 10000))
        failure = QStringLiteral("no prompt from the monitor");
    else if (::write(fd, line.constData(), size_t(line.size())) != line.size() ||
             !ReadUntil(fd, prompt, 10000))
        failure = QStringLiteral("the monitor did not take ") + command;
    if (fd >= 0)
        ::close(fd);
    return failure;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class SerialDriversQemuTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void uploadArrivesWhole_data();
    void uploadArrivesWhole();
    void ftdiRunsWithLowLatency();
    void modemLinesReachThe8250();
    void outputWaitsForTheFarEnd_data();
    void outputWaitsForTheFarEnd();
    void pulledAdapterEndsTheRun();

private:
    // Builds the guest's kernel and initramfs and the packages it loads; empty or what failed.
    QString BuildGuest();
    // Boots the guest and reads its console to the end, removing the adapter when asked.
    void RunGuest(const QStringList& joins);
    QByteArray ExitLine(int port) const;
    QList<QByteArray> Lines(const QByteArray& prefix) const;

    QTemporaryDir FDir;
    std::vector<std::unique_ptr<SimInstance>> FSims; // as kUploads, then kUnplugged
    HeldLine FHeldLine;
    HeldLine FStoppedLine;
    QList<QByteArray> FConsole;
};

void SerialDriversQemuTest::initTestCase() {
    const QString why = WhyGuestCannotRun();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QStringList joins; // the qemu devices of the ports, each on its simulator's pty
    auto join = [&](const GuestPort& port, const QString& device) {
        QStringList simulator{"--baud", QString::number(port.baud)};
        // Paced, so that the adapter is pulled while the image still goes out.
        if (port.number == kUnplugged.number)
            simulator << "--line-rate";
        FSims.push_back(std::make_unique<SimInstance>(simulator));
        QVERIFY2(FSims.back()->ready(), port.name);
        const QString id = QStringLiteral("com%1").arg(port.number);
        joins << "-chardev"
              << "serial,id=" + id + "-line,path=" + FSims.back()->link() << "-device"
              << device.arg(id);
    };
    join(kUploads[0], "isa-serial,index=1,chardev=%1-line");
    join(kUploads[1], "pci-serial,chardev=%1-line,addr=05.0");
    for (const auto& [line, slot] :
         {std::pair{&FHeldLine, kHeldPort}, std::pair{&FStoppedLine, kStoppedPort}}) {
        const QString id = QStringLiteral("held%1").arg(slot);
        joins << "-chardev"
              << "serial,id=" + id + ",path=" + line->Path() << "-device"
              << QStringLiteral("pci-serial,chardev=%1,addr=0%2.0").arg(id).arg(slot);
    }
    for (const GuestPort* ftdi : {&kUploads[2], &kUploads[3], &kUnplugged})
        join(*ftdi, "usb-serial,bus=xhci.0,chardev=%1-line,id=%1");
    if (QTest::currentTestFailed())
        return;

    const QString built = BuildGuest();
    QVERIFY2(built.isEmpty(), qPrintable(built));
    RunGuest(joins);
}

QString SerialDriversQemuTest::BuildGuest() {
    const QString files = FDir.filePath("files");
    QDir().mkpath(files);
    int seed = 1;
    for (const GuestPort* port :
         {&kUploads[0], &kUploads[1], &kUploads[2], &kUploads[3], &kUnplugged}) {
        if (!WriteZip(files + '/' + port->package,
                      {{"run.exe", TestPattern(port->imageSize, seed++)}}))
            return QStringLiteral("cannot write %1").arg(port->package);
    }
    const QString bin = qEnvironmentVariable("QUORLINK_BIN_DIR");
    const QString program = bin + "/app/quorlink";
    const QString probe = bin + "/tests/serial/guest_line_probe";
    QFile paths(files + "/paths");
    if (!paths.open(QIODevice::WriteOnly) ||
        paths.write("program='" + QFile::encodeName(program) + "'\nprobe='" +
                    QFile::encodeName(probe) + "'\n") < 0)
        return QStringLiteral("cannot write the guest's paths");
    paths.close();
    const QString source = QFINDTESTDATA("guest/init");
    return Run(QFINDTESTDATA("guest/make-initramfs"),
               {FDir.path(), KernelPackage(), source, files, program, probe,
                "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqoffscreen.so"},
               120000);
}

void SerialDriversQemuTest::RunGuest(const QStringList& joins) {
    const QString monitor = FDir.filePath("monitor");
    QProcess qemu;
    qemu.setStandardErrorFile(FDir.filePath("qemu.log"));
    qemu.start(kQemu, QStringList{"-machine",    "pc",
                                  "-accel",      "tcg",
                                  "-m",          "1024",
                                  "-nodefaults", "-no-reboot",
                                  "-display",    "none",
                                  "-kernel",     FDir.filePath("vmlinuz"),
                                  "-initrd",     FDir.filePath("initramfs.cpio"),
                                  "-append",     "console=ttyS0 panic=-1 quiet 8250.nr_uarts=8",
                                  "-chardev",    "stdio,id=console,signal=off",
                                  "-device",     "isa-serial,index=0,chardev=console",
                                  "-device",     "qemu-xhci,id=xhci",
                                  "-monitor",    "unix:" + monitor + ",server=on,wait=off"} +
                          joins);
    QVERIFY2(qemu.waitForStarted(), qPrintable(qemu.errorString()));
    const QDeadlineTimer deadline(kGuestMs);
    bool done = false;
    while (!done && !deadline.hasExpired() && qemu.state() != QProcess::NotRunning) {
        if (!qemu.canReadLine()) {
            qemu.waitForReadyRead(1000);
            continue;
        }
        const QByteArray line = qemu.readLine().trimmed();
        FConsole.append(line);
        done = line == "GUEST-DONE";
        if (line == "HOLD COM" + QByteArray::number(kHeldPort))
            FHeldLine.LetGoIn(kHoldMs);
        if (line == "UNPLUG") {
            const QString failed =
                TellMonitor(monitor, "device_del com" + QByteArray::number(kUnplugged.number));
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
    }
    if (!qemu.waitForFinished(done ? 30000 : 0)) {
        qemu.kill();
        qemu.waitForFinished();
    }
    QVERIFY2(done, "the guest did not finish: " + FConsole.join('\n').right(3000) +
                       "\nqemu: " + ReadFile(FDir.filePath("qemu.log")).right(1000));
}

QByteArray SerialDriversQemuTest::ExitLine(int port) const {
    const QByteArray prefix = "RESULT upload COM" + QByteArray::number(port) + " exit=";
    for (const QByteArray& line : FConsole) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return "no result; the guest said:\n" + FConsole.join('\n').right(3000);
}

QList<QByteArray> SerialDriversQemuTest::Lines(const QByteArray& prefix) const {
    QList<QByteArray> found;
    for (const QByteArray& line : FConsole) {
        if (line.startsWith(prefix))
            found.append(line.mid(prefix.size()));
    }
    return found;
}

void SerialDriversQemuTest::uploadArrivesWhole_data() {
    QTest::addColumn<int>("row");
    for (int row = 0; row < int(std::size(kUploads)); ++row)
        QTest::newRow(kUploads[row].name) << row;
}

void SerialDriversQemuTest::uploadArrivesWhole() {
    QFETCH(int, row);
    const GuestPort& port = kUploads[row];
    QVERIFY2(ExitLine(port.number) == "0",
             ExitLine(port.number) + ": " +
                 Lines("SUMMARY COM" + QByteArray::number(port.number)).join('\n'));
    QCOMPARE(ReadFile(FSims[size_t(row)]->imagePath("run.exe")),
             TestPattern(port.imageSize, row + 1));
}

void SerialDriversQemuTest::ftdiRunsWithLowLatency() {
    // Put back as it was found, also when another holder had set it.
    QCOMPARE(Lines("PROBE latency "),
             (QList<QByteArray>{"before 0", "open 1", "after 0", "found-set 1", "left 1"}));
}

void SerialDriversQemuTest::modemLinesReachThe8250() {
    QCOMPARE(Lines("PROBE lines "), (QList<QByteArray>{
                                        "opened dtr=0 rts=0",
                                        "set dtr=1 rts=1 read dtr=1 rts=1",
                                        "set dtr=1 rts=0 read dtr=1 rts=0",
                                        "set dtr=0 rts=1 read dtr=0 rts=1",
                                        "set dtr=0 rts=0 read dtr=0 rts=0",
                                    }));
}

void SerialDriversQemuTest::outputWaitsForTheFarEnd_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    // 120 bytes at 300 baud are 4 s on the line: a far end that holds them for longer than 2 s and
    // then takes them, which a wait with a fixed bound of 2 s gives up on.
    QTest::newRow("far end that holds the line for a while") << kHeldPort << true << 2000 << 30000;
    // Once the queue stands still for its line time and a margin: about 5.4 s.
    QTest::newRow("far end that never takes a byte") << kStoppedPort << false << 4000 << 9000;
}

void SerialDriversQemuTest::outputWaitsForTheFarEnd() {
    QFETCH(int, port);
    QFETCH(bool, written);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    const QList<QByteArray> lines = Lines("PROBE drain COM" + QByteArray::number(port) + ' ');
    QCOMPARE(lines.size(), 1);
    qInfo("%s", lines.first().constData());
    const QRegularExpressionMatch told =
        QRegularExpression("^written=(\\d) ms=(\\d+) close-ms=(\\d+)$")
            .match(QString::fromLatin1(lines.first()));
    QVERIFY2(told.hasMatch(), lines.first());
    QCOMPARE(told.captured(1) == "1", written);
    const int ms = told.captured(2).toInt();
    QVERIFY2(ms >= minMs && ms <= maxMs, lines.first());
    // What the driver still holds of a write given up does not hold the close for the port's
    // closing wait of 30 s.
    QVERIFY2(told.captured(3).toInt() < 3000, lines.first());
}

void SerialDriversQemuTest::pulledAdapterEndsTheRun() {
    // -5 as the shell sees an exit code: 251.
    QCOMPARE(ExitLine(kUnplugged.number), QByteArray("251"));
    const QList<QByteArray> summaries =
        Lines("SUMMARY COM" + QByteArray::number(kUnplugged.number) + ", ");
    QCOMPARE(summaries.size(), 1);
    // Part of the image, and the cause that set the code: the adapter went away (not the
    // transfer's time-outs, nor a run that merely ended before the image had arrived).
    const QRegularExpressionMatch told =
        QRegularExpression(
            QStringLiteral("^/files/%1 \\(\\d+ bytes\\), run\\.exe (\\d+) of %2 bytes, "
                           "transfer \\d+\\.\\d\\d s(?:, \\d+ B/s)?, exit code -5: the "
                           "transfer did not complete \\(COM%3 went away during the "
                           "transfer: the adapter was unplugged or the line hung up\\)$")
                .arg(QRegularExpression::escape(kUnplugged.package))
                .arg(kUnplugged.imageSize)
                .arg(kUnplugged.number))
            .match(QString::fromLatin1(summaries.first()));
    QVERIFY2(told.hasMatch(), summaries.first());
    QVERIFY2(told.captured(1).toInt() < kUnplugged.imageSize, summaries.first());
}

QTEST_GUILESS_MAIN(SerialDriversQemuTest)
#include "tst_serial_drivers_qemu.moc"
