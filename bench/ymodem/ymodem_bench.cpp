// Our YMODEM sender and lrzsz's sb, each into rb over the same link (a pty on
// the sender's side, a relay, rb behind it), first unpaced, then paced at
// 57600 baud on a quiet machine and again with every CPU kept busy by a load
// the benchmark starts itself. Paced runs of ours and sb take turns. Prints
// throughput, line efficiency and the per-block times of the data phase.
//
// Usage: ymodem_bench [--kib N] [--rounds N] [--blocks FILE]
//   --kib     image size in KiB (1024)
//   --rounds  paced runs of each sender per condition (1); from 2 on the
//             spread that the target allows is measured by the run itself
//   --blocks  also writes every block's times there, one line each

#include "bench/ymodem/block_figures.h"
#include "bench/ymodem/busy_load.h"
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
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sched.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPacedBaud = 57600;
constexpr double kLineBytesPerSecond = kPacedBaud / 10.0;
constexpr int kPort = 250;
constexpr double kFloor = 0.97;
// How far apart two paced runs of one sender landed in efficiency on a 2-CPU
// machine while other builds kept its load average at 6 to 10 (--rounds 2,
// the larger difference of a sender's two runs): a shortfall within it is
// noise. With --rounds 2 or more a run measures its own spread instead.
constexpr double kMeasuredSpreadQuiet = 0.022;
constexpr double kMeasuredSpreadLoaded = 0.033;

struct RunResult {
    bool ok = false;
    double dataSeconds = -1;
    double totalSeconds = -1;
    DataPhaseClock::BlockTimes blocks;
    // Why a run failed: the sender's and rb's exit codes, the image's arrival.
    QString failure;
};

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// rb behind a relay; the sender side of the relay is `senderFd`.
struct RbEnd {
    RbEnd(int senderFd, int baud, const QString& dir)
        : relay(senderFd, line.Near(), baud,
                [this](bool toRb, const char* data, std::size_t size,
                       DataPhaseClock::Clock::time_point handedOver) {
                    if (toRb)
                        clock.SenderBytes(data, size, handedOver);
                    else
                        clock.ReceiverBytes(data, size);
                }),
          rb({"rb", "--ymodem"}, line.Far(), dir) {}
    DataPhaseClock clock;
    SocketLink line;
    ByteRelay relay;
    PeerProcess rb;
};

RunResult Finish(RbEnd& end, std::optional<int> senderCode, const QElapsedTimer& timer,
                 const QString& image, const QString& received) {
    RunResult result;
    const std::optional<int> rbCode = end.rb.Wait(30000);
    result.totalSeconds = timer.elapsed() / 1000.0;
    result.dataSeconds = end.clock.Seconds();
    result.blocks = end.clock.Blocks();
    const bool intact = ReadAll(received) == ReadAll(image);
    result.ok = senderCode == 0 && rbCode == 0 && intact;
    const auto code = [](std::optional<int> c) {
        return c ? QString::number(*c) : u"still running"_s;
    };
    result.failure = u"sender %1, rb %2, image %3"_s.arg(code(senderCode), code(rbCode),
                                                         intact ? u"intact"_s : u"not intact"_s);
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
    return Finish(end, exitCode, timer, image, QDir(out.path()).filePath("image.bin"));
}

RunResult RunSb(const QString& image, int baud) {
    QTemporaryDir out;
    PtyPair tty;
    RbEnd end(tty.Master(), baud, out.path());
    QElapsedTimer timer;
    timer.start();
    PeerProcess sb({"sb", "--ymodem", "-k", "image.bin"}, tty.Slave(), QFileInfo(image).path());
    const std::optional<int> sbCode = sb.Wait(600000);
    return Finish(end, sbCode, timer, image, QDir(out.path()).filePath("image.bin"));
}

double Rate(const RunResult& r, int imageSize) {
    return r.dataSeconds > 0 ? imageSize / r.dataSeconds : 0;
}

void Print(const char* what, const RunResult& r, int imageSize) {
    std::printf("  %-5s %s  data phase %8.3f s  %9.1f B/s  whole session %8.3f s\n", what,
                r.ok ? "ok    " : "FAILED", r.dataSeconds, Rate(r, imageSize), r.totalSeconds);
    if (!r.ok)
        std::printf("        (%s)\n", qPrintable(r.failure));
}

void PrintFigures(const char* series, const char* who, const std::vector<double>& ms) {
    const BlockFigures f = FiguresOf(ms);
    std::printf("    %-8s %-4s %5d %9.3f %9.3f %9.3f %8.3f %9.3f\n", series, who, f.count, f.mean,
                f.median, f.p90, f.sd, f.max);
}

std::vector<double> Joined(const std::vector<RunResult>& runs,
                           std::vector<double> DataPhaseClock::BlockTimes::*series) {
    std::vector<double> all;
    for (const RunResult& r : runs)
        all.insert(all.end(), (r.blocks.*series).begin(), (r.blocks.*series).end());
    return all;
}

struct Options {
    int imageSize = 1024 * 1024;
    int rounds = 1;
    QString blocksFile;
};

std::optional<Options> ParseOptions(const QStringList& args) {
    Options options;
    for (int i = 1; i < args.size(); ++i) {
        if (i + 1 == args.size())
            return std::nullopt;
        const QString& value = args[++i];
        bool ok = true;
        if (args[i - 1] == u"--kib"_s)
            options.imageSize = value.toInt(&ok) * 1024;
        else if (args[i - 1] == u"--rounds"_s)
            options.rounds = value.toInt(&ok);
        else if (args[i - 1] == u"--blocks"_s)
            options.blocksFile = value;
        else
            return std::nullopt;
        if (!ok || options.imageSize <= 0 || options.rounds <= 0)
            return std::nullopt;
    }
    return options;
}

// One paced comparison: ours and sb take turns, the first to go alternating.
struct Comparison {
    std::vector<RunResult> ours;
    std::vector<RunResult> sb;
};

double LoadAverage() {
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}

Comparison ComparePaced(const QString& image, int imageSize, int rounds) {
    Comparison c;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (round % 2 == 0);
            const RunResult r = oursNow ? RunOurs(image, kPacedBaud) : RunSb(image, kPacedBaud);
            (oursNow ? c.ours : c.sb).push_back(r);
            Print(oursNow ? "ours" : "sb", r, imageSize);
            std::printf("        (load average %.2f)\n", LoadAverage());
        }
    }
    std::printf("    per block, ms  blocks      mean    median       p90       sd       max\n");
    using Times = DataPhaseClock::BlockTimes;
    PrintFigures("cycle", "ours", Joined(c.ours, &Times::cycleMs));
    PrintFigures("cycle", "sb", Joined(c.sb, &Times::cycleMs));
    PrintFigures("reaction", "ours", Joined(c.ours, &Times::reactionMs));
    PrintFigures("reaction", "sb", Joined(c.sb, &Times::reactionMs));
    return c;
}

bool AllOk(const std::vector<RunResult>& runs) {
    return std::all_of(runs.begin(), runs.end(), [](const RunResult& r) { return r.ok; });
}

// The largest difference in efficiency between two intact runs of one sender.
double Spread(const std::vector<RunResult>& runs, int imageSize) {
    double low = 1;
    double high = 0;
    int intact = 0;
    for (const RunResult& r : runs) {
        if (!r.ok)
            continue;
        ++intact;
        low = std::min(low, Rate(r, imageSize) / kLineBytesPerSecond);
        high = std::max(high, Rate(r, imageSize) / kLineBytesPerSecond);
    }
    return intact < 2 ? 0 : high - low;
}

double Efficiency(const std::vector<RunResult>& runs, int imageSize) {
    double sum = 0;
    for (const RunResult& r : runs)
        sum += Rate(r, imageSize) / kLineBytesPerSecond;
    return runs.empty() ? 0 : sum / static_cast<double>(runs.size());
}

void WriteBlocks(QTextStream& out, const char* condition, const char* who,
                 const std::vector<RunResult>& runs) {
    for (std::size_t run = 0; run < runs.size(); ++run) {
        const DataPhaseClock::BlockTimes& b = runs[run].blocks;
        for (std::size_t i = 0; i < b.cycleMs.size(); ++i)
            out << condition << ' ' << who << ' ' << run << ' ' << i + 1 << ' ' << b.cycleMs[i]
                << ' ' << b.reactionMs[i] << '\n';
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures show up as they come
    const std::optional<Options> options = ParseOptions(app.arguments());
    if (!options) {
        std::fprintf(stderr, "usage: ymodem_bench [--kib N] [--rounds N] [--blocks FILE]\n");
        return 2;
    }
    const int size = options->imageSize;
    QTemporaryDir source;
    const QString image = QDir(source.path()).filePath("image.bin");
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || file.write(TestPattern(size)) != size)
        return 2;
    file.close();

    std::printf("YMODEM sender benchmark: %d KiB image into rb, CRC mode, 1024-byte blocks\n",
                size / 1024);
    std::printf("(a) unpaced\n");
    const RunResult oursFast = RunOurs(image, 0);
    Print("ours", oursFast, size);
    const RunResult sbFast = RunSb(image, 0);
    Print("sb", sbFast, size);
    const double ratio = Rate(sbFast, size) > 0 ? Rate(oursFast, size) / Rate(sbFast, size) : 0;
    std::printf("  throughput ratio ours / sb: %.3f\n", ratio);

    std::printf("(b) paced at %d baud (limit %.0f B/s), quiet\n", kPacedBaud, kLineBytesPerSecond);
    const Comparison quiet = ComparePaced(image, size, options->rounds);
    Comparison loaded;
    {
        const BusyLoad load;
        std::printf("(c) paced at %d baud, %d busy-looping processes beside it\n", kPacedBaud,
                    load.Processes());
        loaded = ComparePaced(image, size, options->rounds);
    }

    if (!options->blocksFile.isEmpty()) {
        QFile blocks(options->blocksFile);
        if (!blocks.open(QIODevice::WriteOnly | QIODevice::Text))
            return 2;
        QTextStream out(&blocks);
        out << "condition sender run block cycle_ms reaction_ms\n";
        WriteBlocks(out, "quiet", "ours", quiet.ours);
        WriteBlocks(out, "quiet", "sb", quiet.sb);
        WriteBlocks(out, "loaded", "ours", loaded.ours);
        WriteBlocks(out, "loaded", "sb", loaded.sb);
    }

    const double oursQuiet = Efficiency(quiet.ours, size);
    const double sbQuiet = Efficiency(quiet.sb, size);
    const double oursLoaded = Efficiency(loaded.ours, size);
    const double sbLoaded = Efficiency(loaded.sb, size);
    const bool intact = oursFast.ok && sbFast.ok && AllOk(quiet.ours) && AllOk(quiet.sb) &&
                        AllOk(loaded.ours) && AllOk(loaded.sb);
    const bool measured = options->rounds >= 2;
    const double spreadQuiet = measured ? std::max(Spread(quiet.ours, size), Spread(quiet.sb, size))
                                        : kMeasuredSpreadQuiet;
    const double spreadLoaded = measured
                                    ? std::max(Spread(loaded.ours, size), Spread(loaded.sb, size))
                                    : kMeasuredSpreadLoaded;
    std::printf("run-to-run spread of efficiency: quiet %.4f, loaded %.4f (%s)\n", spreadQuiet,
                spreadLoaded, measured ? "this run" : "measured before, one round only");
    const bool met = intact && oursQuiet >= kFloor && oursQuiet >= sbQuiet - spreadQuiet &&
                     oursLoaded >= sbLoaded - spreadLoaded;
    std::printf("target (all images intact, efficiency >= %.2f quiet, ours not below sb by more "
                "than the spread quiet and loaded): quiet ours %.4f sb %.4f, loaded ours %.4f sb "
                "%.4f: %s\n",
                kFloor, oursQuiet, sbQuiet, oursLoaded, sbLoaded, met ? "met" : "NOT met");
    return met ? 0 : 1;
}
