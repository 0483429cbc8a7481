// A package whose readme.txt is 50 MB (the archive stays small: the text compresses well),
// loaded by the real program in an unattended run against the simulated instrument. The run's
// peak resident memory and its time are set against the same run with a short read-me: the log
// shows the first megabyte of a read-me, so the long one may cost at most 32 MiB and 5 s more.

#include "tests/sim/sim_fixture.h"
#include "tests/upload/firmware_package.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr long kReadmeBytes = 50L * 1000 * 1000;
constexpr long kTargetExtraKiB = 32 * 1024;
constexpr double kTargetExtraSeconds = 5.0;
constexpr int kRunLimitSeconds = 300;

struct Run {
    int exitCode = -1;
    long peakKiB = 0;
    double seconds = 0;
};

QByteArray LongReadme() {
    QByteArray text;
    text.reserve(kReadmeBytes);
    for (long line = 0; text.size() < kReadmeBytes; ++line)
        text += "Release note line " + QByteArray::number(line) +
                ": what changed, and what a technician must know about it.\r\n";
    return text;
}

// As many lines as fit: each costs the log far more than its two bytes.
QByteArray EmptyLines() {
    QByteArray text;
    text.reserve(kReadmeBytes);
    while (text.size() < kReadmeBytes)
        text += "\r\n";
    return text;
}

// The unattended run without a display, as a production script starts it; peak memory from the
// kernel's account of the process.
Run Upload(const QString& settings, const QString& package) {
    const std::string program =
        qEnvironmentVariable("QUORLINK_BIN_DIR").toStdString() + "/app/quorlink";
    const std::string fw = "-fw" + QFile::encodeName(package).toStdString();
    std::vector<std::string> env{"QUORLINK_INI=" + QFile::encodeName(settings).toStdString()};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
            !entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with("QUORLINK_INI="))
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string com = "-com7";
    std::vector<char*> argv{const_cast<char*>(program.c_str()), com.data(),
                            const_cast<char*>(fw.c_str()), nullptr};

    Run run;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return run;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (clock.elapsed() > kRunLimitSeconds * 1000) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            std::fprintf(stderr, "the run did not end within %d s\n", kRunLimitSeconds);
            return run;
        }
        usleep(20000);
    }
    run.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    run.exitCode = WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -100;
    run.peakKiB = usage.ru_maxrss;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SimInstance sim({"--device", "rs"});
    if (!sim.ready()) {
        std::fprintf(stderr, "the simulated instrument did not start\n");
        return 1;
    }
    QTemporaryDir work;
    const QString settings = work.filePath("Quorlink.ini");
    {
        QFile file(settings);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("[PORTS]\nCOM7=" + QFile::encodeName(sim.link()) +
                   "\n[PORT]\nPort=7\n[COM]\nDevice7=0\nBaudRate7=9600\n");
    }
    const QByteArray image = FirmwareImage(4096, "9.61");
    struct Case {
        const char* name;
        QByteArray readme;
        Run run;
    };
    std::vector<Case> cases;
    cases.push_back({"read-me of 7 bytes", "Fixes\r\n", {}});
    cases.push_back({"50 MB of text lines", LongReadme(), {}});
    cases.push_back({"50 MB of empty lines", EmptyLines(), {}});
    for (Case& c : cases) {
        const QString package = work.filePath("rs_fw_readme.zip");
        if (!WriteZip(package, {{"run.exe", image}, {"readme.txt", c.readme}})) {
            std::fprintf(stderr, "the package could not be written\n");
            return 1;
        }
        c.readme.clear();
        c.run = Upload(settings, package);
    }

    const Run& base = cases.front().run;
    bool met = true;
    std::printf("target: at most %ld KiB and %.1f s more than with the short read-me\n",
                kTargetExtraKiB, kTargetExtraSeconds);
    std::printf("%-22s %4s %12s %8s  %s\n", "read-me", "exit", "peak memory", "time", "result");
    for (const Case& c : cases) {
        const bool ok = c.run.exitCode == 0 && c.run.peakKiB - base.peakKiB <= kTargetExtraKiB &&
                        c.run.seconds - base.seconds <= kTargetExtraSeconds;
        met = met && ok;
        std::printf("%-22s %4d %8ld KiB %6.2f s  %s\n", c.name, c.run.exitCode, c.run.peakKiB,
                    c.run.seconds, ok ? "met" : "missed");
    }
    return met ? 0 : 1;
}
