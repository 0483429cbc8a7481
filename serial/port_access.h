#pragma once
// What an activity (identification, upload, readout) needs of the window's port: the serial
// component, and opening and closing it under the port's run lock. The activities know the port
// only through this; the port session implements it, and tests can give them a port of their own.

#include "serial/line_settings.h"
#include "serial/va_comm.h"

#include <string>

class TPortAccess {
public:
    virtual ~TPortAccess() = default;

    // The component: writes, purges, the receive and error handlers, the line it runs at.
    virtual TVaComm& Comm() = 0;
    // The number n of the port that will be opened (COMn); 0 with none chosen.
    virtual int Number() const = 0;
    virtual bool IsOpen() const = 0;

    // Opens the port at its own line settings, with its run lock taken; false when it cannot,
    // the reason then shown in the window and given in failure when asked for. The activity
    // that opened it closes it again at its end (CloseSoon).
    virtual bool OpenForActivity(std::string* failure = nullptr) = 0;
    // Closes the port and opens it again at the line given (the loader's, or back to the port's
    // own); the run lock stays held across.
    virtual bool Reopen(const LineSettings& line, std::string* failure = nullptr) = 0;
    virtual void Close() = 0;

    // An activity ended: the port closes a moment later, unless the next activity takes it over.
    virtual void CloseSoon() = 0;
    // A close that is still due is left to the activity that starts now, which closes the port
    // at its own end.
    virtual void TakeOverPendingClose() = 0;
    // The activity that is ending opened the port itself (not a port the user left open).
    virtual bool OpenedForActivity() const = 0;

    // The port's unpack folder in the work folder (made when missing); its run lock is taken
    // with it. Empty, with the reason in failure, when it cannot be used.
    virtual std::string TakeUnpackFolder(std::string* failure) = 0;
};
