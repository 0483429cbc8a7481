#pragma once
// A port's unpack folder belongs to one run at a time: the lock file beside it
// (Serv_tmp/COM03.lock for Serv_tmp/COM03) is held from before the folder is emptied until the run
// no longer reads from it, so that no other run can replace an image this one is about to send.

#include <string>

class TUnpackFolderLock {
public:
    TUnpackFolderLock() = default;
    ~TUnpackFolderLock();
    TUnpackFolderLock(const TUnpackFolderLock&) = delete;
    TUnpackFolderLock& operator=(const TUnpackFolderLock&) = delete;

    // Holds the folder's lock from now on, giving up the one held for another folder. False when
    // another process holds it. A lock that cannot be made at all (no lock file can be created, a
    // file system without locks) does not stop the run: the unpacking then fails or goes on as it
    // would without the lock.
    bool Take(const std::string& folder);

private:
    void Release();

    std::string FFolder;
    int FFd = -1;
};
