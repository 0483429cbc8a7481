#pragma once
// What the main window is doing, and what that lets the user do and see. The window does one
// thing at a time: a handler the user can reach asks whether its action fits the state and does
// nothing when it does not; the controls' enabled states, the Start button's caption and whether
// the device labels still hold the instrument's answers follow from the state alone.

enum class WindowState {
    Idle,
    // Asking the instrument who it is (Device Info Reload, or after an upload).
    Identifying,
    // "*RST" goes out and the line switches to the loader's settings.
    Resetting,
    // The transfer waits for the loader to ask for the image; Stop is taken.
    Transferring,
    // The image goes out; only the transfer's own end stops it.
    SendingImage,
    // Stop was taken: the transfer's cancel is under way.
    Stopping,
    // The image arrived; the new firmware starts before it is identified.
    StartingFirmware,
    // Backup Config's readout.
    ReadingOut,
    Closing,
};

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

bool StateAllows(WindowState state, UserAction action);

// What the window knows apart from its state.
struct WindowFacts {
    bool portChosen = false;
    // Start may be tried: a firmware file was chosen, or an activity has ended (Start then tells
    // what is wrong with the file). Not with no port chosen.
    bool fileAccepted = false;
    // The device labels hold an identification's answers.
    bool deviceAnswered = false;
};

enum class StartCaption { Start, Stop, Wait };

struct ControlStates {
    bool portList = false;
    bool deviceList = false;
    bool fileName = false;
    bool browse = false;
    bool portSettings = false;
    bool reload = false;
    // DTR and RTS.
    bool lineSignals = false;
    bool backup = false;
    bool start = false;
    StartCaption startCaption = StartCaption::Start;
    // False: what the instrument answered before no longer holds (it is in its loader, or a new
    // firmware starts), and the labels are cleared.
    bool deviceLabelsHold = true;

    bool operator==(const ControlStates&) const = default;
};

ControlStates ControlsFor(WindowState state, const WindowFacts& facts);
