/*
 * Decides from the window's current activity whether a user action may run. Start and About are
 * allowed in several activities, Stop and CancelIdentification in one each, and every other action
 * only while idle.
 */
#include "app/window_activity.h"

bool ActivityAllows(WindowActivity activity, UserAction action) {
    switch (action) {
    case UserAction::Start:
        // Start takes the port over from an identification, which it ends.
        return activity == WindowActivity::Idle || activity == WindowActivity::Identifying;
    case UserAction::Stop:
        return activity == WindowActivity::Uploading;
    case UserAction::CancelIdentification:
        return activity == WindowActivity::Identifying;
    case UserAction::About:
        return activity != WindowActivity::Closing;
    case UserAction::Reload:
    case UserAction::PortSettings:
    case UserAction::ChoosePort:
    case UserAction::ChooseDevice:
    case UserAction::ChooseFile:
    case UserAction::Backup:
        return activity == WindowActivity::Idle;
    }
    // Reached only for a value outside the listed actions, which is refused.
    return false;
}
