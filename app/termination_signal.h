#pragma once
// SIGTERM, SIGINT and SIGHUP (kill, a session ending, Ctrl+C or a closed terminal) reach the main
// window in the GUI thread, which ends the run (TForm_Quorlink::TerminationSignalReceived). A
// second signal while the first is handled does not wait for the run's end: an unattended run is
// abandoned (its transfer cancelled), its summary printed, and the process ends by the first
// signal; a window's process ends at once.

#include <string>

class TForm_Quorlink;

// Catches the signals from here on, from the start of main. One that arrives before the window
// exists stops an unattended run before its reset; an interactive run's window closes on it as
// soon as it runs. Outside an unattended run a second signal ends the process in its handler.
void CatchTerminationSignals(bool unattended);
// Once the application object exists: signals are taken in its event loop from now on, also in
// the loop of a box that the window's making shows.
void WatchTerminationSignals();
void HandTerminationSignalsTo(TForm_Quorlink* form);
// True once a signal was caught, even before the event loop has taken it.
bool TerminationSignalPending();
// The signal that ends the run, 0 when none came.
int TerminatingSignal();
// "SIGTERM" for SIGTERM; "signal 64" for a number without a name.
std::string SignalName(int signal);
// Ends the process as the signal's default action does, so that its parent sees the signal.
[[noreturn]] void EndBySignal(int signal);
