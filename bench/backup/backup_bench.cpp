// A Reference Standard's configuration readout at firmware 9.5 against the simulated instrument
// paced at 57600 baud: the readout's time against the time the line itself needs for every
// query and answer byte (10 bit times each). Exits non-zero when the ratio misses its target.

#include "sim/text_protocol.h"
#include "tests/backup/backup_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kBaud = 57600;
constexpr double kTarget = 1.10;
const char* const kSets[] = {"CONFIG", "CALIB", "RANGE"};

// Bytes on the line, both ways, when every constant is answered: each query with "*IDN?" behind
// it, and both answers.
long LineBytes(const DEVICE_FILES& files, const std::string& identification) {
    const long marker = static_cast<long>(sizeof "*IDN?\r\n" - 1 + identification.size() + 2);
    long bytes = marker;
    for (int s = 0; s < files.SetCount; ++s) {
        for (const std::string& name : files.NameList[s]) {
            bytes += static_cast<long>(files.QueryPrefix[s].size() + name.size() +
                                       files.QuerySuffix[s].size() + 2);
            bytes += static_cast<long>(constantValue(kSets[s], name).size() + 2) + marker;
        }
    }
    return bytes;
}

int Unanswered(const QTemporaryDir& folder) {
    int count = 0;
    for (const char* name : {"RS456con.cfg", "RS456cal.cfg", "RS456ran.cfg"})
        count += static_cast<int>(ReadAll(folder.filePath(name)).count("Not Available"));
    return count;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SimWindow bench({"--device", "rs", "--baud", QString::number(kBaud), "--line-rate", "--serial",
                     "123456", "--version", "9.50"},
                    kBaud);
    if (!bench.Ready() || !bench.Identify()) {
        std::fprintf(stderr, "the simulated instrument was not identified\n");
        return 1;
    }
    QTemporaryDir folder;
    const BackupRequest request{bench.Window().Serial.DeviceType,
                                QFile::encodeName(folder.path()).toStdString(),
                                bench.Window().ui->Label_SerNum_1->text().toStdString(),
                                {2026, 1, 1, 0, 0},
                                bench.Window().IdentificationSession().FirmwareVersion()};
    DEVICE_FILES files;
    if (!FillDeviceFiles(request, files))
        return 1;
    files.IdentificationLine = bench.Window().IdentificationSession().IdentificationLine();
    const int queries = files.NameCount[0] + files.NameCount[1] + files.NameCount[2];

    TVaComm& port = bench.Window().PortSession().Comm();
    TForm_Progress readout(&bench.Window(), files, port);
    // The program's own share: the time inside the dialog's receive handler, which stores the
    // answer and writes the next query.
    qint64 handlerNs = 0;
    port.SetOnRxBuf(
        [&handlerNs, dialogHandler = port.OnRxBuf()](TVaComm* sender, const char* data, int count) {
            QElapsedTimer inside;
            inside.start();
            dialogHandler(sender, data, count);
            handlerNs += inside.nsecsElapsed();
        });
    QElapsedTimer clock;
    clock.start();
    const int result = readout.ShowModal();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (result != TForm_Progress::mrOk || Unanswered(folder) != 0) {
        std::fprintf(stderr, "the readout did not complete: %d names unanswered\n",
                     Unanswered(folder));
        return 1;
    }

    const long bytes = LineBytes(files, files.IdentificationLine);
    // The start's wait for answers owed to an earlier exchange: two watchdog intervals.
    const double startSeconds = 2 * readout.Timer_WatchDog.interval() / 1000.0;
    const double lineSeconds = static_cast<double>(bytes) * 10.0 / kBaud + startSeconds;
    const double ratio = seconds / lineSeconds;
    std::printf("queries                 %d\n", queries);
    std::printf("bytes on the line       %ld (queries and answers)\n", bytes);
    std::printf("line-time lower bound   %.3f s at %d baud, with the start's %.0f s wait\n",
                lineSeconds, kBaud, startSeconds);
    std::printf("readout time            %.3f s\n", seconds);
    std::printf("ratio                   %.3f (target <= %.2f: %s)\n", ratio, kTarget,
                ratio <= kTarget ? "met" : "missed");
    std::printf("overhead per query      %.0f us (program and simulator)\n",
                (seconds - lineSeconds) / queries * 1e6);
    std::printf("  in the receive handler %.0f us (storing the answer, writing the next query)\n",
                static_cast<double>(handlerNs) / queries / 1e3);
    return ratio <= kTarget ? 0 : 1;
}
