// The YMODEM receive mode fed a sender's byte stream: whatever arrives, the run
// ends with one of the receive exit codes, writes nothing outside its target
// folder, and lists only files that hold exactly what their header announced.

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/ymodem_fuzz_run.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

bool IsReceiverExitCode(int code) {
    for (int known : {0, -3, -4, -5, -8, -9, -10, -11, -14})
        if (code == known)
            return true;
    return false;
}

// The sizes that OnFileInfo gives for a header without digits or beyond 32 bits
// cannot be compared with a file.
bool SizeKnown(int announced) {
    return announced >= 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir scratch;
    const QDir outer(scratch.path());
    const QString target = outer.filePath("target");
    QDir(target).removeRecursively();
    outer.mkpath("target");

    const YModemFuzzInput input(data, size);
    YModemFuzzSettings settings = input.Settings(tmDownload);
    settings.targetFolder = target;
    settings.files = {"left over from an earlier run"};
    const YModemFuzzResult run = RunYModem(settings, input.stream);
    const TransferEvents& events = run.events;

    CheckEventOrder(events, settings.maxErrors);
    FuzzCheck(IsReceiverExitCode(*events.exitCode), "a receive exit code");
    FuzzCheck(outer.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) ==
                  QStringList{"target"},
              "nothing written beside the target folder");
    const QFileInfoList written =
        QDir(target).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    FuzzCheck(written.size() == events.fileNames.size(), "one file per file info, no folders");
    for (const QFileInfo& file : written)
        FuzzCheck(file.isFile() && !file.isSymLink(), "only plain files");

    FuzzCheck(run.files.size() <= events.fileNames.size(), "listed files were announced");
    for (qsizetype i = 0; i < run.files.size(); ++i) {
        FuzzCheck(run.files[i] == events.fileNames[i], "files listed in order of arrival");
        FuzzCheck(QFileInfo(run.files[i]).absolutePath() == QFileInfo(target).absoluteFilePath(),
                  "received files lie in the target folder");
        if (SizeKnown(events.fileSizes[i]))
            FuzzCheck(QFileInfo(run.files[i]).size() == events.fileSizes[i],
                      "a listed file holds the announced size");
    }
    return 0;
}
