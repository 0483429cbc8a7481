#include "app/window_state.h"

bool StateAllows(WindowState state, UserAction action) {
    switch (action) {
    case UserAction::Start:
        // Start takes the port over from an identification, which it ends.
        return state == WindowState::Idle || state == WindowState::Identifying;
    case UserAction::Stop:
        // Once the loader has asked for the image, only the transfer's end stops it.
        return state == WindowState::Resetting || state == WindowState::Transferring;
    case UserAction::CancelIdentification:
        return state == WindowState::Identifying;
    case UserAction::About:
        return state != WindowState::Closing;
    case UserAction::Reload:
    case UserAction::PortSettings:
    case UserAction::ChoosePort:
    case UserAction::ChooseDevice:
    case UserAction::ChooseFile:
    case UserAction::Backup:
        return state == WindowState::Idle;
    }
    return false;
}

ControlStates ControlsFor(WindowState state, const WindowFacts& facts) {
    ControlStates controls;
    switch (state) {
    case WindowState::Idle:
        controls.portList = true;
        controls.deviceList = true;
        controls.fileName = facts.portChosen;
        controls.browse = facts.portChosen;
        // Hidden with no port chosen.
        controls.portSettings = true;
        controls.reload = true;
        controls.lineSignals = true;
        controls.backup = facts.portChosen && facts.deviceAnswered;
        controls.start = facts.fileAccepted;
        break;
    case WindowState::Identifying:
        // Nothing the identification depends on may change under it; Start ends it.
        controls.lineSignals = true;
        controls.start = facts.fileAccepted;
        break;
    case WindowState::Resetting:
    case WindowState::Transferring:
        controls.start = true;
        controls.startCaption = StartCaption::Stop;
        controls.deviceLabelsHold = false;
        break;
    case WindowState::SendingImage:
    case WindowState::StartingFirmware:
        controls.startCaption = StartCaption::Wait;
        controls.deviceLabelsHold = false;
        break;
    case WindowState::Stopping:
        controls.deviceLabelsHold = false;
        break;
    case WindowState::ReadingOut:
    case WindowState::Closing:
        break;
    }
    return controls;
}
