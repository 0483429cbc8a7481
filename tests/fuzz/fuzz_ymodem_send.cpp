// The YMODEM sender fed receiver replies: whatever the receiver says, the run
// ends with one of the sender's exit codes, reports its blocks in order, and
// ends with 0 only after the receiver has acknowledged EOT and the closing block.

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/ymodem_fuzz_run.h"
#include "upload/ymodem/control_chars.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>

namespace {

constexpr std::array<int, 8> kFileSizes{0, 1, 128, 129, 1024, 1025, 2100, 4097};

constexpr int kMissingFile = 15;

// The image's size for a choice of 0..15; -1 for the one that names no file.
qint64 ImageSize(int choice) {
    return choice == kMissingFile ? -1 : kFileSizes[std::size_t(choice) % kFileSizes.size()];
}

// One image per size, made once.
QString ImagePath(int choice) {
    static QTemporaryDir dir;
    const qint64 size = ImageSize(choice);
    const QString path = dir.filePath(QString("image-%1.bin").arg(size));
    if (size >= 0 && !QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(size, '\x5A'));
    }
    return path;
}

bool IsSenderExitCode(int code) {
    for (int known : {0, -3, -4, -5, -7, -9, -12, -14})
        if (code == known)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const YModemFuzzInput input(data, size);
    YModemFuzzSettings settings = input.Settings(tmUpload);
    settings.files = {ImagePath(input.choice)};
    const YModemFuzzResult run = RunYModem(settings, input.stream);
    const TransferEvents& events = run.events;

    CheckEventOrder(events, settings.maxErrors);
    const int exitCode = *events.exitCode;
    FuzzCheck(IsSenderExitCode(exitCode), "a sender exit code");
    FuzzCheck(events.fileNames.size() <= 1, "one file info at most");
    const qint64 fileSize = ImageSize(input.choice);
    const bool fileExists = fileSize >= 0;
    if (!events.fileSizes.isEmpty())
        FuzzCheck(events.fileSizes.front() == fileSize, "file info gives the file's size");
    for (qsizetype i = 0; i < events.packets.size(); ++i) {
        FuzzCheck(events.packets[i].first == i + 1, "blocks reported in order");
        const int previous = i == 0 ? 0 : events.packets[i - 1].second;
        FuzzCheck(events.packets[i].second > previous && events.packets[i].second <= fileSize,
                  "byte counts grow within the file");
    }
    if (exitCode == -12)
        FuzzCheck(!fileExists && events.fileNames.isEmpty(), "-12 only for a file not there");
    if (exitCode != 0)
        return 0;

    FuzzCheck(fileExists, "success needs a file");
    if (fileSize > 0)
        FuzzCheck(!events.packets.isEmpty() && events.packets.back().second == fileSize,
                  "success reports the whole file");
    // EOT and the closing block always need an ACK; without streaming so do block 0
    // and every data block.
    const qsizetype acks = input.stream.count(char(ymodem::ACK));
    FuzzCheck(acks >= 2, "success needs an acknowledged EOT and closing block");
    if (input.stream.indexOf(char(ymodem::STREAM_START)) < 0)
        FuzzCheck(acks >= events.packets.size() + 3, "success needs every block acknowledged");
    return 0;
}
