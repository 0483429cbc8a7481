#pragma once
// SIGTERM, SIGINT and SIGHUP (kill, a session ending, Ctrl+C or a closed terminal) reach the main
// window in the GUI thread, which ends the run (TForm_Quorlink::TerminationSignalReceived). A
// second signal ends the process at once, killed by it.

#include <string>

class TForm_Quorlink;

// Catches the signals from here on; one that arrives before the window exists waits for it.
void CatchTerminationSignals();
void HandTerminationSignalsTo(TForm_Quorlink* form);
// The signal that ends the run, 0 when none came.
int TerminatingSignal();
// "SIGTERM" for SIGTERM.
std::string SignalName(int signal);
// Ends the process as the signal's default action does, so that its parent sees the signal.
[[noreturn]] void EndBySignal(int signal);
