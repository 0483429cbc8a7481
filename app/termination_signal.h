#pragma once
// SIGTERM and SIGINT (a session ending, kill, Ctrl+C in the starting terminal) close the
// main window as the user's close button does, so that the settings are saved. In an
// unattended run (its exit code must never read as a finished upload), while a modal
// dialog is open, and at a second signal the process ends at once, killed by the signal.

class QWidget;

// Catches the signals from here on; one that arrives before the window exists waits for it.
void CatchTerminationSignals();
void CloseOnTerminationSignal(QWidget* mainForm);
