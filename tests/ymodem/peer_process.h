#pragma once
// A peer program (rb, sb) talking on a descriptor given as its standard input
// and output, started in a working folder of its own.

#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

class PeerProcess {
public:
    // stderr goes to <workDir>/peer.log. Throws std::runtime_error when the
    // program cannot be started.
    PeerProcess(const QStringList& args, int lineFd, const QString& workDir);
    ~PeerProcess(); // kills it when still running
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The exit status, or nothing when it still runs after timeoutMs.
    std::optional<int> Wait(int timeoutMs);

private:
    pid_t FPid = -1;
    std::optional<int> FStatus;
};
