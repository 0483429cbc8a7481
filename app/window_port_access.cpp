/*
 * Gives an activity the port by reading and driving the main window's own serial members, so the
 * window and the activity share one port and one open state. Opening for an activity marks the
 * port as opened on demand, which OpenedForActivity reports back.
 */
#include "app/window_port_access.h"

#include "app/form_quorlink.h"

TVaComm& TWindowPortAccess::Comm() {
    return FWindow.VaComm;
}

int TWindowPortAccess::Number() const {
    return FWindow.Serial.Port;
}

bool TWindowPortAccess::IsOpen() const {
    return FWindow.PortOpen;
}

bool TWindowPortAccess::OpenForActivity(std::string* failure) {
    FWindow.OpenPort();
    // After a failed open, the reason is read from the status bar's message panel.
    if (!FWindow.PortOpen) {
        // The reason the window shows.
        if (failure != nullptr)
            *failure = FWindow.ui->StatusBar1->PanelText(TPanelStatusBar::MessagePanel)
                           .toLocal8Bit()
                           .toStdString();
        return false;
    }
    FWindow.PortOpenedOnDemand = true;
    return true;
}

bool TWindowPortAccess::Reopen(const LineSettings& line, std::string* failure) {
    // The port is closed before the line settings change; the component then reopens with them,
    // and its result and reason are passed on.
    FWindow.ClosePort();
    TVaComm& comm = FWindow.VaComm;
    comm.SetBaudrate(line.baudrate);
    comm.SetDatabits(line.databits);
    comm.SetParity(line.parity);
    comm.SetStopbits(line.stopbits);
    return FWindow.OpenComponent(failure);
}

void TWindowPortAccess::Close() {
    FWindow.ClosePort();
}

void TWindowPortAccess::CloseSoon() {
    // A close that is already pending keeps its deadline, so calling this again does not restart
    // the timer.
    if (!FWindow.Timer_AutoClosePort.isActive())
        FWindow.Timer_AutoClosePort.start();
}

void TWindowPortAccess::TakeOverPendingClose() {
    FWindow.TakeOverPendingClose();
}

bool TWindowPortAccess::OpenedForActivity() const {
    return FWindow.PortOpenedOnDemand;
}

std::string TWindowPortAccess::TakeUnpackFolder(std::string* failure) {
    const std::string folder = FWindow.UnpackFolderOfPort();
    if (const auto problem = FWindow.TakeRunLock(folder)) {
        if (failure != nullptr)
            *failure = problem->toLocal8Bit().toStdString();
        // An empty folder means the run lock could not be taken.
        return {};
    }
    return folder;
}
