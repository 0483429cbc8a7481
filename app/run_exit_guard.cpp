#include "app/run_exit_guard.h"

#include "app/program_state.h"
#include "app/run_report.h"
#include "app/startup_exit_codes.h"
#include "app/unattended_run.h"

#include <cstdio>
#include <cstdlib>

namespace {

TUnattendedRun* GuardedRun = nullptr;

// Runs in the thread that called exit(), the GUI thread for the display platforms, whose event
// loop is stuck below it: nothing here waits for an event.
void EndRunAtExit() {
    if (GuardedRun == nullptr || RunSummaryPrinted())
        return;
    // The window's own transfer: the loader gets its cancel, and the exit goes on.
    if (FirmwarePath.empty()) {
        GuardedRun->AbandonTransfer();
        return;
    }
    // Before the reset (a box of the start-up open) nothing was sent: the window is what failed.
    if (!ResetSent())
        UnattendedOutcome.Fail(kStartUpFailed, "the display connection was lost");
    GuardedRun->AbandonUnattendedRun("the display connection was lost");
    PrintRunSummary(GuardedRun->Port(), FirmwarePath, UnattendedOutcome, 0);
    std::fflush(nullptr);
    // Allowed inside an exit handler, unlike a second exit(); what is left of the exit would
    // tear down a platform that has lost its display.
    std::_Exit(UnattendedOutcome.ExitCode());
}

} // namespace

RunExitGuard::RunExitGuard(TUnattendedRun& run) {
    // Exit handlers and static destructors run in the reverse order of their making: the run's
    // report, made first, is still there when the handler runs.
    RunSummaryPrinted();
    static const bool registered = std::atexit(EndRunAtExit) == 0;
    if (registered)
        GuardedRun = &run;
}

RunExitGuard::~RunExitGuard() {
    GuardedRun = nullptr;
}
