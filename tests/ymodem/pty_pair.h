#pragma once
// A raw pseudo-terminal pair. The slave side stays open for the pair's whole
// life, so the master never sees a hang-up while a port on it is reopened.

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

private:
    int FMaster = -1;
    int FSlave = -1;
    QString FSlavePath;
};
