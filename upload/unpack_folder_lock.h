#pragma once
// A port's unpack folder belongs to one run at a time: the lock file beside it
// (Serv_tmp/COM03.lock for Serv_tmp/COM03) is held from before the folder is emptied until the run
// no longer reads from it, so that no other run can replace an image this one is about to send.

#include <optional>
#include <string>

class TUnpackFolderLock {
public:
    TUnpackFolderLock() = default;
    ~TUnpackFolderLock();
    TUnpackFolderLock(const TUnpackFolderLock&) = delete;
    TUnpackFolderLock& operator=(const TUnpackFolderLock&) = delete;

    // Holds the folder's lock from now on, giving up the one held for another folder. Otherwise
    // why not, to follow the port's name: another process holds it, or the lock file cannot be
    // opened or locked (a folder in its place, another user's file, a file system without locks);
    // no run goes on without the lock.
    std::optional<std::string> Take(const std::string& folder);
    // The folder is another run's to take from now on.
    void Release();

private:
    std::string FFolder;
    int FFd = -1;
};
