#pragma once
// A raw pseudo-terminal pair for tests: the port under test opens the slave
// path, the test plays the far end on the master. The slave side stays open
// for the pair's whole life, so the master never sees a hang-up while a port
// on it is closed and reopened.

#include <QByteArray>
#include <QString>

class PtyPair {
public:
    PtyPair(); // throws std::runtime_error
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int Master() const { return FMaster; }
    int Slave() const { return FSlave; }
    QString SlavePath() const { return FSlavePath; }

    void WriteMaster(const QByteArray& bytes);
    // Reads until `count` bytes have come or nothing came for `idleMs`.
    QByteArray ReadMaster(int count, int idleMs = 5000);
    void CloseMaster();

private:
    int FMaster = -1;
    int FSlave = -1;
    QString FSlavePath;
};
