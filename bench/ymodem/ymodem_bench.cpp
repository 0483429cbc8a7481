// Our YMODEM sender and lrzsz's sb, each into rb over the same link (a pty on
// the sender's side, a relay, rb behind it), first unpaced, then paced at
// 57600 baud, with one 1 MiB image. Prints throughput and line efficiency.

#include "bench/ymodem/data_phase_clock.h"
#include "tests/ymodem/byte_relay.h"
#include "tests/ymodem/com_port_on_pty.h"
#include "tests/ymodem/peer_process.h"
#include "tests/ymodem/scripted_peer.h"
#include "tests/ymodem/socket_link.h"
#include "upload/ymodem/va_ymodem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <sched.h>

namespace {

constexpr int kImageSize = 1024 * 1024;
constexpr int kPacedBaud = 57600;
constexpr double kLineBytesPerSecond = kPacedBaud / 10.0;
constexpr int kPort = 250;

struct RunResult {
    bool ok = false;
    double dataSeconds = -1;
    double totalSeconds = -1;
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// rb behind a relay; the sender side of the relay is `senderFd`.
struct RbEnd {
    RbEnd(int senderFd, int baud, const QString& dir)
        : relay(senderFd, line.Near(), baud,
                [this](bool toRb, const char* data, std::size_t size) {
                    if (toRb)
                        clock.SenderBytes(data, size);
                    else
                        clock.ReceiverBytes(data, size);
                }),
          rb({"rb", "--ymodem"}, line.Far(), dir) {}
    DataPhaseClock clock;
    SocketLink line;
    ByteRelay relay;
    PeerProcess rb;
};

RunResult Finish(RbEnd& end, bool senderOk, const QElapsedTimer& timer, const QString& image,
                 const QString& received) {
    RunResult result;
    const bool rbOk = end.rb.Wait(30000) == std::optional<int>(0);
    result.totalSeconds = timer.elapsed() / 1000.0;
    result.dataSeconds = end.clock.Seconds();
    result.ok = senderOk && rbOk && ReadAll(received) == ReadAll(image);
    return result;
}

// The program pins itself to the lowest CPU it may use; the port's reader
// thread and the transfer worker, created while this lasts, inherit it. The
// relay and rb, started before, stay free.
class PinnedLikeProgram {
public:
    PinnedLikeProgram() {
        sched_getaffinity(0, sizeof FSaved, &FSaved);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &FSaved)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof one, &one);
                break;
            }
        }
    }
    ~PinnedLikeProgram() { sched_setaffinity(0, sizeof FSaved, &FSaved); }

private:
    cpu_set_t FSaved;
};

RunResult RunOurs(const QString& image, int baud) {
    QTemporaryDir out;
    ComPortOnPty port(kPort, false);
    RbEnd end(port.Master(), baud, out.path());
    PinnedLikeProgram pinned;
    port.Comm().Open();
    TVaYModem sender;
    sender.SetComm(&port.Comm());
    sender.SetTimeout(30000);
    sender.Files() << image;
    int packets = 0;
    sender.SetOnPacketEvent([&packets](QObject*, int, int) { ++packets; });
    QEventLoop loop;
    int exitCode = 1;
    sender.SetOnTransferEnd([&](QObject*, int code) {
        exitCode = code;
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    sender.Execute();
    loop.exec();
    return Finish(end, exitCode == 0, timer, image, QDir(out.path()).filePath("image.bin"));
}

RunResult RunSb(const QString& image, int baud) {
    QTemporaryDir out;
    PtyPair tty;
    RbEnd end(tty.Master(), baud, out.path());
    QElapsedTimer timer;
    timer.start();
    PeerProcess sb({"sb", "--ymodem", "-k", "image.bin"}, tty.Slave(), QFileInfo(image).path());
    const bool sbOk = sb.Wait(600000) == std::optional<int>(0);
    return Finish(end, sbOk, timer, image, QDir(out.path()).filePath("image.bin"));
}

double Rate(const RunResult& r) {
    return r.dataSeconds > 0 ? kImageSize / r.dataSeconds : 0;
}

void Print(const char* what, const RunResult& r) {
    std::printf("  %-5s %s  data phase %8.3f s  %9.1f B/s  whole session %8.3f s\n", what,
                r.ok ? "ok    " : "FAILED", r.dataSeconds, Rate(r), r.totalSeconds);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures show up as they come
    QTemporaryDir source;
    const QString image = QDir(source.path()).filePath("image.bin");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || file.write(TestPattern(kImageSize)) != kImageSize)
        return 2;
    file.close();

    std::printf("YMODEM sender benchmark: 1 MiB image into rb, CRC mode, 1024-byte blocks\n");
    std::printf("(a) unpaced\n");
    const RunResult oursFast = RunOurs(image, 0);
    Print("ours", oursFast);
    const RunResult sbFast = RunSb(image, 0);
    Print("sb", sbFast);
    const double ratio = Rate(sbFast) > 0 ? Rate(oursFast) / Rate(sbFast) : 0;
    std::printf("  throughput ratio ours / sb: %.3f\n", ratio);

    std::printf("(b) paced at %d baud (limit %.0f B/s)\n", kPacedBaud, kLineBytesPerSecond);
    const RunResult oursPaced = RunOurs(image, kPacedBaud);
    Print("ours", oursPaced);
    const RunResult sbPaced = RunSb(image, kPacedBaud);
    Print("sb", sbPaced);
    const double oursEfficiency = Rate(oursPaced) / kLineBytesPerSecond;
    const double sbEfficiency = Rate(sbPaced) / kLineBytesPerSecond;
    std::printf("  efficiency ours %.4f, sb %.4f\n", oursEfficiency, sbEfficiency);

    const bool met = oursFast.ok && sbFast.ok && oursPaced.ok && sbPaced.ok &&
                     oursEfficiency >= 0.97 && oursEfficiency >= sbEfficiency;
    std::printf("target (all images intact, efficiency >= 0.97 and not below sb): %s\n",
                met ? "met" : "NOT met");
    return met ? 0 : 1;
}
