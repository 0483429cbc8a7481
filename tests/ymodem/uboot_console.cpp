/*
 * Drives U-Boot in qemu through the near end of a socket line. Text read from it collects in
 * FBuffer until a caller takes it up to a marker. Writes wait on poll when the socket is full.
 * WaitForPrompt must come first: it stops autoboot. After that, Resync gets a fresh prompt, and
 * Command types a line and returns its output. DropUntilQuiet is the only step that throws away
 * unread text.
 */
#include "tests/ymodem/uboot_console.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

// At the start of a line: "==> " ends crc32's answer.
const QByteArray kPrompt = "\r\n=> ";
const char kQemu[] = "qemu-system-arm";

} // namespace

QString UBootConsole::Image() {
    return QStringLiteral("/usr/lib/u-boot/qemu_arm/u-boot.bin");
}

QString UBootConsole::WhyQemuCannotRun() {
    if (QStandardPaths::findExecutable(kQemu).isEmpty())
        return QStringLiteral(
            "qemu-system-arm is not installed (scripts/install-deps installs it)");
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(kQemu, {"--version"});
    // A run that exceeds 30 seconds, crashes or exits non-zero counts as unusable; its merged
    // output and Qt's error string form the reason.
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        return QStringLiteral("qemu-system-arm does not run here: ") +
               QString::fromLocal8Bit(probe.readAll()).trimmed() + probe.errorString();
    return {};
}

UBootConsole::UBootConsole(const QString& workDir)
    // No display, no monitor, no default devices: the UART is the only way in or out.
    : FQemu(std::make_unique<PeerProcess>(
          QStringList{kQemu, "-M", "virt", "-bios", Image(), "-display", "none", "-monitor", "none",
                      "-nodefaults", "-no-reboot", "-serial", "stdio"},
          FLine.Far(), workDir)) {}

bool UBootConsole::WaitForPrompt(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // In slices, so that a qemu that gives up at once is not waited for.
    const auto awaited = [&](const QByteArray& marker) {
        while (clock.elapsed() < timeoutMs && !Exited()) {
            if (ReadUntil(marker, 1000))
                return true;
        }
        return false;
    };
    if (!awaited("Hit any key to stop autoboot"))
        return false;
    // Any key stops the count-down; the prompt that follows is awaited under the same clock.
    Write(" ");
    return awaited(kPrompt);
}

bool UBootConsole::Resync(int timeoutMs) {
    // Without this drain, a prompt still in flight from earlier output could be taken as the
    // answer to the carriage return.
    DropUntilQuiet(300, timeoutMs);
    // CAN ends a transfer that stopped half-way; at the prompt it leaves an empty line.
    Write("\x18\x18\r");
    return ReadUntilPrompt(timeoutMs).has_value();
}

void UBootConsole::DropUntilQuiet(int quietMs, int timeoutMs) {
    // Text already kept, including bytes a relay handed back through Keep, is discarded too.
    FBuffer.clear();
    QElapsedTimer clock;
    clock.start();
    pollfd in{Fd(), POLLIN, 0};
    // Stops at the first quietMs gap with no input, or at timeoutMs even while output keeps
    // coming.
    while (clock.elapsed() < timeoutMs && poll(&in, 1, quietMs) > 0) {
        char chunk[4096];
        if (read(Fd(), chunk, sizeof chunk) <= 0 && errno != EAGAIN && errno != EINTR)
            return;
    }
}

std::optional<QByteArray> UBootConsole::Command(const QByteArray& line, int timeoutMs) {
    Write(line + '\r');
    return ReadUntilPrompt(timeoutMs);
}

std::optional<QByteArray> UBootConsole::ReadUntilPrompt(int timeoutMs) {
    return ReadUntil(kPrompt, timeoutMs);
}

std::optional<QByteArray> UBootConsole::ReadUntil(const QByteArray& marker, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qsizetype at = FBuffer.indexOf(marker);
        if (at >= 0) {
            // With the marker at index 10 and 5 marker bytes, 15 bytes are returned and removed;
            // later text stays buffered.
            const QByteArray text = FBuffer.left(at + marker.size());
            FBuffer.remove(0, at + marker.size());
            return text;
        }
        const qint64 left = timeoutMs - clock.elapsed();
        pollfd in{Fd(), POLLIN, 0};
        if (left <= 0 || poll(&in, 1, int(left)) <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t n = read(Fd(), chunk, sizeof chunk);
        if (n <= 0 && errno != EAGAIN && errno != EINTR)
            return std::nullopt;
        if (n > 0)
            Keep(chunk, std::size_t(n));
    }
}

void UBootConsole::Write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(Fd(), bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        // When write makes no progress, waits up to 5 seconds for room; if none comes, the rest is
        // dropped silently.
        pollfd out{Fd(), POLLOUT, 0};
        if (poll(&out, 1, 5000) <= 0)
            return;
    }
}
