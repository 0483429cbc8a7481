#include "app/termination_signal.h"

#include "app/command_line.h"
#include "app/form_quorlink.h"
#include "app/program_state.h"
#include "app/run_report.h"
#include "upload/upload_exit_codes.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int SignalPair[2] = {-1, -1};
volatile std::sig_atomic_t Caught = 0;
volatile std::sig_atomic_t SecondEndsAtOnce = 1;
// Known from the command line before the window has taken the firmware path.
bool UnattendedRun = false;
int Received = 0;
TForm_Quorlink* Target = nullptr;

// Only async-signal-safe calls here: the number goes to the GUI thread through the socket.
void ForwardSignal(int signal) {
    if (Caught != 0 && SecondEndsAtOnce != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    const int savedErrno = errno;
    Caught = 1;
    [[maybe_unused]] const ssize_t n = ::write(SignalPair[1], &signal, sizeof signal);
    errno = savedErrno;
}

bool IsCaughtSignal(int signal) {
    return std::find(std::begin(kSignals), std::end(kSignals), signal) != std::end(kSignals);
}

void UnattendedStopWithoutWindow(int signal) {
    UnattendedOutcome.Fail(kTransferFailed, "stopped by " + SignalName(signal));
    if (QWidget* box = QApplication::activeModalWidget())
        box->close();
}

// The first signal stops the run as the window does; the run's end may take a while (a transfer
// sends its cancel, the port is closed), and a second one ends it without waiting for that.
void SignalTaken(int signal) {
    if (Received == 0) {
        Received = signal;
        // Without a window yet, an interactive run waits for it: the window closes as soon as it
        // runs, saving the settings.
        if (Target != nullptr)
            Target->TerminationSignalReceived(signal);
        else if (UnattendedRun)
            UnattendedStopWithoutWindow(signal);
        return;
    }
    if (!UnattendedRun)
        EndBySignal(signal);
    if (RunSummaryPrinted())
        EndBySignal(Received);
    if (Target != nullptr)
        Target->UnattendedRun().AbandonUnattendedRun("stopped by " + SignalName(Received));
    // While the window is being made it may not have taken the path yet.
    const std::string file =
        FirmwarePath.empty() ? NamedFirmwarePath(CommandLineTokens) : FirmwarePath;
    PrintRunSummary(Target != nullptr ? Target->Serial.Port : 0, file, UnattendedOutcome, Received);
    EndBySignal(Received);
}

} // namespace

void CatchTerminationSignals(bool unattended) {
    UnattendedRun = unattended;
    SecondEndsAtOnce = unattended ? 0 : 1;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPair) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = ForwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t caught;
    sigemptyset(&caught);
    for (const int signal : kSignals) {
        sigaction(signal, &action, nullptr);
        sigaddset(&caught, signal);
    }
    // Blocked by the caller (a mask passed on through exec), a stop would wait for ever; one
    // that came meanwhile is taken now.
    sigprocmask(SIG_UNBLOCK, &caught, nullptr);
}

void WatchTerminationSignals() {
    if (SignalPair[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(SignalPair[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        int signal = 0;
        // Nothing but our own handler writes here; anything else is not a signal to act on.
        if (::read(SignalPair[0], &signal, sizeof signal) == sizeof signal &&
            IsCaughtSignal(signal))
            SignalTaken(signal);
    });
}

void HandTerminationSignalsTo(TForm_Quorlink* form) {
    Target = form;
    // A signal taken while the window was being made: the window ends the run as soon as its
    // event loop runs (a window closed before it is shown would be shown again).
    if (Received != 0 && form != nullptr)
        QMetaObject::invokeMethod(
            form, [form] { form->TerminationSignalReceived(Received); }, Qt::QueuedConnection);
}

bool TerminationSignalPending() {
    return Caught != 0;
}

int TerminatingSignal() {
    return Received;
}

std::string SignalName(int signal) {
    if (const char* name = sigabbrev_np(signal))
        return std::string("SIG") + name;
    return "signal " + std::to_string(signal);
}

void EndBySignal(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    // Not reached for the signals caught here, whose default action ends the process.
    std::_Exit(128 + signal);
}

void TForm_Quorlink::TerminationSignalReceived(int signal) {
    if (!FirmwarePath.empty()) {
        FUnattendedRun.StopUnattendedRun("stopped by " + SignalName(signal));
        // A box would hold the handler that opened it, and with it the run's end.
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
        return;
    }
    // Closing under a modal dialog would pull the settings away from the handler that opened it;
    // the loader still gets its cancel first.
    if (QApplication::activeModalWidget() != nullptr) {
        FUpload.AbandonTransfer();
        EndBySignal(signal);
    }
    ClosingOnSignal = true;
    close();
}
