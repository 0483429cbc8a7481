#pragma once
// A pseudo-terminal for tests: the port under test opens the slave path, the
// test plays the far end on the master.

#include <QByteArray>
#include <QString>

class PtyPair {
public:
    PtyPair(); // QFAIL-free: check Ok()
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool Ok() const { return FMaster >= 0; }
    int Master() const { return FMaster; }
    QString SlavePath() const { return FSlavePath; }

    void WriteMaster(const QByteArray& bytes);
    // Reads until `count` bytes have come or nothing came for `idleMs`.
    QByteArray ReadMaster(int count, int idleMs = 5000);
    void CloseMaster();

private:
    int FMaster = -1;
    int FSlaveKeep = -1; // keeps the slave alive between the port's opens
    QString FSlavePath;
};
