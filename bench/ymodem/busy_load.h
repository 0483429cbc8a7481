#pragma once
// A bounded load for the benchmark's loaded rows: one busy-looping child
// process per CPU this process may use, at the benchmark's own priority. They end
// with this object and, should the benchmark end any other way (a failure, a
// signal, a crash), with the benchmark itself.

#include <sys/types.h>
#include <vector>

class BusyLoad {
public:
    BusyLoad(); // throws std::runtime_error when a child cannot be started
    ~BusyLoad();
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

    int Processes() const { return static_cast<int>(FChildren.size()); }

private:
    void Stop();

    std::vector<pid_t> FChildren;
};
