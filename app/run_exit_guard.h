#pragma once
// An unattended run that the process's exit() ends before its summary: Qt's X11 platform ends
// the process with exit(1) when the display connection breaks. The run's transfer is cancelled,
// its summary printed with that cause, and the process ends with the run's exit code instead of 1.

class TUnattendedRun;

class RunExitGuard {
public:
    // Guards the run (an interactive one's transfer, too) until the guard is destroyed.
    explicit RunExitGuard(TUnattendedRun& run);
    ~RunExitGuard();
    RunExitGuard(const RunExitGuard&) = delete;
    RunExitGuard& operator=(const RunExitGuard&) = delete;
};
