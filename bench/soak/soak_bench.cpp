// A technician's day at the bench in one process: the window uploads the same small image to the
// simulated instrument again and again and identifies the new firmware each time. The resident
// memory after the last upload must be within 5 % of that after the tenth, and every descriptor
// and thread the uploads used must be gone again.

#include "tests/portchoice/window_fixture.h"
#include "tests/sim/sim_fixture.h"
#include "tests/upload/firmware_package.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kImageSize = 4096;
constexpr double kRssTolerance = 0.05;
const QByteArray kVersion = "9.77";

long ResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

qsizetype EntriesOf(const char* folder) {
    return QDir(QString::fromLatin1(folder))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

struct Counts {
    long rssKiB;
    qsizetype fds;
    qsizetype threads;
};

Counts Measure() {
    // Whatever the last upload left to the event loop (deferred deletes, queued calls) runs first.
    QTest::qWait(200);
    return {ResidentKiB(), EntriesOf("/proc/self/fd"), EntriesOf("/proc/self/task")};
}

// One upload as the user starts it, up to the identification of the new firmware and the closed
// port; false with the reason when it did not arrive intact.
bool UploadOnce(TForm_Quorlink& window, SimInstance& sim, const QByteArray& image, QString& why) {
    QFile::remove(sim.imagePath(QStringLiteral("run.exe")));
    TGlyphButton* start = window.ui->AdvGlowButton_Start;
    start->click();
    const bool ended = QTest::qWaitFor(
        [&] {
            return start->isEnabled() && start->text() == QLatin1String("Start") &&
                   window.IdentificationSession().Stage() == 0 &&
                   !window.PortSession().Comm().Active();
        },
        60000);
    if (!ended) {
        why = QStringLiteral("the window did not come back to idle");
        return false;
    }
    const QString status = sim.nextResult(5000).value(QStringLiteral("status"));
    if (status != QLatin1String("ok")) {
        why = QStringLiteral("the simulator's result was '%1'").arg(status);
        return false;
    }
    QFile received(sim.imagePath(QStringLiteral("run.exe")));
    if (!received.open(QIODevice::ReadOnly) || received.readAll() != image) {
        why = QStringLiteral("the image that arrived differs");
        return false;
    }
    if (window.ui->Label_FWVers_1->text() != QLatin1String(kVersion)) {
        why = QStringLiteral("the new version was not shown");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int uploads = argc > 1 ? std::max(10, QByteArray(argv[1]).toInt()) : 100;

    // The instrument restarts quickly and answers at once: each upload is short.
    SimInstance sim({"--reset-delay", "50", "--boot-delay", "50"});
    if (!sim.ready()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    WindowFixture fixture;
    fixture.WriteSettings("[PORTS]\nCOM7=" + QFile::encodeName(sim.link()) +
                          "\n[PORT]\nPort=7\nLastUsedPort=1\n[COM]\nDevice7=0\nBaudRate7=9600\n"
                          "Databits7=4\nParity7=0\nStopBit7=0\n");
    TForm_Quorlink& window = fixture.OpenWindow();
    window.show();
    // The pause before the new firmware is asked for and the wait for its start.
    window.Upload().Timer_TransferEnd.setInterval(20);
    window.IdentificationSession().CheckDeviceTimer().setInterval(100);

    const QByteArray image = FirmwareImage(kImageSize, kVersion);
    const QString package = sim.path(QStringLiteral("rs_fw_9_77.zip"));
    if (!WriteFirmwarePackage(package, image)) {
        std::fprintf(stderr, "the package was not written\n");
        return 1;
    }
    window.ui->Edit_FileName->setText(package);
    QTest::keyClick(window.ui->Edit_FileName, Qt::Key_Return);

    const Counts before = Measure();
    Counts afterTenth{};
    int failed = 0;
    QElapsedTimer clock;
    clock.start();
    for (int n = 1; n <= uploads; ++n) {
        QString why;
        if (!UploadOnce(window, sim, image, why)) {
            ++failed;
            std::printf("upload %d failed: %s\n", n, qPrintable(why));
        }
        if (n == 10)
            afterTenth = Measure();
    }
    const double secondsEach = static_cast<double>(clock.elapsed()) / 1000.0 / uploads;
    const Counts after = Measure();

    const double growth = static_cast<double>(after.rssKiB - afterTenth.rssKiB) /
                          static_cast<double>(afterTenth.rssKiB);
    const bool pass = failed == 0 && fixture.MessageBoxes.isEmpty() &&
                      std::abs(growth) <= kRssTolerance && after.fds == before.fds &&
                      after.threads == before.threads;
    for (const MessageBoxRequest& box : fixture.MessageBoxes)
        std::printf("message box: %s\n", qPrintable(box.Text));
    std::printf("uploads: %d of %d bytes, %d intact, %d failed, %.2f s each\n", uploads, kImageSize,
                uploads - failed, failed, secondsEach);
    std::printf("VmRSS before: %ld kB, after upload 10: %ld kB, after upload %d: %ld kB "
                "(%+.2f %%, limit %.0f %%)\n",
                before.rssKiB, afterTenth.rssKiB, uploads, after.rssKiB, growth * 100.0,
                kRssTolerance * 100.0);
    std::printf("file descriptors: before %lld, after upload 10 %lld, after upload %d %lld\n",
                static_cast<long long>(before.fds), static_cast<long long>(afterTenth.fds), uploads,
                static_cast<long long>(after.fds));
    std::printf("threads: before %lld, after upload 10 %lld, after upload %d %lld\n",
                static_cast<long long>(before.threads), static_cast<long long>(afterTenth.threads),
                uploads, static_cast<long long>(after.threads));
    std::printf("target: every upload intact, no message box, VmRSS after the last within %.0f %% "
                "of that after the tenth, descriptors and threads as before: %s\n",
                kRssTolerance * 100.0, pass ? "PASS" : "FAIL");
    return pass ? 0 : 1;
}
