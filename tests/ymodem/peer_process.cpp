/*
 * Starts a peer program with posix_spawnp, with the line descriptor as its stdin and stdout,
 * stderr appended to peer.log and its working folder set, and keeps its pid. Wait polls for its
 * exit and caches the status; the destructor kills and reaps it only when no status was collected.
 */
#include "tests/ymodem/peer_process.h"

#include <QDir>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <vector>

PeerProcess::PeerProcess(const QStringList& args, int lineFd, const QString& workDir) {
    // storage owns the argument bytes and argv only points into them, so storage must outlive the
    // spawn call.
    std::vector<QByteArray> storage;
    for (const QString& arg : args)
        storage.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workDir);
    const QByteArray log = QFile::encodeName(QDir(workDir).filePath("peer.log"));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, lineFd, 0);
    posix_spawn_file_actions_adddup2(&actions, lineFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, log.constData(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting errno,
    // hence strerror(rc).
    const int rc = posix_spawnp(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(rc));
}

PeerProcess::~PeerProcess() {
    // Only when Wait never saw it exit: a pid that was already reaped must not be signalled again.
    if (!FStatus && FPid > 0) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
}

std::optional<int> PeerProcess::Wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!FStatus) {
        int status = 0;
        // WNOHANG returns at once; a death by signal is reported as 128 plus the signal number,
        // e.g. SIGKILL (9) gives 137.
        if (waitpid(FPid, &status, WNOHANG) == FPid)
            FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (std::chrono::steady_clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return FStatus;
}
