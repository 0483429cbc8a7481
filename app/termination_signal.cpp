#include "app/termination_signal.h"

#include "app/form_quorlink.h"
#include "app/program_state.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int SignalPair[2] = {-1, -1};
int Received = 0;

// Only async-signal-safe calls here: the number goes to the GUI thread through the socket.
void ForwardSignal(int signal) {
    const int savedErrno = errno;
    [[maybe_unused]] const ssize_t n = ::write(SignalPair[1], &signal, sizeof signal);
    errno = savedErrno;
}

void RestoreDefaultActions() {
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
}

} // namespace

void CatchTerminationSignals() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPair) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = ForwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

void HandTerminationSignalsTo(TForm_Quorlink* form) {
    if (SignalPair[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(SignalPair[0], QSocketNotifier::Read, form);
    QObject::connect(notifier, &QSocketNotifier::activated, form, [form, notifier] {
        int signal = SIGTERM;
        [[maybe_unused]] const ssize_t n = ::read(SignalPair[0], &signal, sizeof signal);
        notifier->setEnabled(false);
        RestoreDefaultActions();
        Received = signal;
        form->TerminationSignalReceived(signal);
    });
}

int TerminatingSignal() {
    return Received;
}

std::string SignalName(int signal) {
    return std::string("SIG") + sigabbrev_np(signal);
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
        StopUnattendedRun("stopped by " + SignalName(signal));
        // A box would hold the handler that opened it, and with it the run's end.
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
        return;
    }
    // Closing under a modal dialog would pull the settings away from the handler that opened it.
    if (QApplication::activeModalWidget() != nullptr)
        EndBySignal(signal);
    ClosingOnSignal = true;
    close();
}
