#pragma once
// What the main window is doing. The window does one thing at a time: every handler a user can
// reach asks whether its action fits what is under way, and does nothing when it does not.

enum class WindowActivity { Idle, Identifying, Uploading, ReadingOut, Closing };

enum class UserAction {
    Start,
    Stop,
    Reload,
    CancelIdentification,
    PortSettings,
    ChoosePort,
    ChooseDevice,
    // Browse, Enter in the file-name field, leaving it.
    ChooseFile,
    Backup,
    // The About box: it leaves the port alone, but would be pulled away by the close.
    About,
};

bool ActivityAllows(WindowActivity activity, UserAction action);
