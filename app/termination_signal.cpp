#include "app/termination_signal.h"

#include "app/program_state.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};
int SignalPair[2] = {-1, -1};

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

void CloseOnTerminationSignal(QWidget* mainForm) {
    if (SignalPair[0] < 0)
        return;
    auto* notifier = new QSocketNotifier(SignalPair[0], QSocketNotifier::Read, mainForm);
    QObject::connect(notifier, &QSocketNotifier::activated, mainForm, [mainForm, notifier] {
        int signal = SIGTERM;
        [[maybe_unused]] const ssize_t n = ::read(SignalPair[0], &signal, sizeof signal);
        notifier->setEnabled(false);
        RestoreDefaultActions();
        // Closing under a modal dialog would pull the settings away from the handler
        // that opened it.
        if (!FirmwarePath.empty() || QApplication::activeModalWidget() != nullptr)
            std::raise(signal);
        else
            mainForm->close();
    });
}
