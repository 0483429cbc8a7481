#pragma once
// The window's serial port: the component, the port chosen, opening and closing it under the
// port's run lock, the close that follows an activity's end, and a device that goes away. It
// tells the window what to show through signals and touches no widget.

#include "app/settings.h"
#include "serial/port_access.h"
#include "serial/va_comm.h"
#include "upload/unpack_folder_lock.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class TPortSession : public QObject, public TPortAccess {
    Q_OBJECT
public:
    // chosenPort: n of the chosen COMn (0 for none), kept in the settings so that the next start
    // chooses it again; setup: the per-port line settings. Both outlive the session.
    TPortSession(std::int32_t& chosenPort, const PORT_SETUP_TABLE& setup,
                 QObject* parent = nullptr);
    ~TPortSession() override;

    // What the port panel says of the port.
    enum class Shown { Opened, Closed, NotAvailable };

    TVaComm& Comm() override { return VaComm; }
    int Number() const override { return FChosenPort; }
    bool IsOpen() const override { return PortOpen; }
    bool OpenForActivity(std::string* failure = nullptr) override;
    bool Reopen(const LineSettings& line, std::string* failure = nullptr) override;
    void Close() override { ClosePort(); }
    void CloseSoon() override;
    void TakeOverPendingClose() override;
    bool OpenedForActivity() const override { return PortOpenedOnDemand; }
    std::string TakeUnpackFolder(std::string* failure) override;

    // Another port (0: none) is chosen: the one open closes and its run lock is given up.
    void Choose(int number);
    // The port start-up was to choose (-com, the one last used) when the list did not hold it:
    // an open with no port chosen names it.
    void SetUnlistedStartPort(int number) { UnlistedStartPort = number; }
    // Asked before the port closes on its own: a running transfer gives the port back at its end
    // and keeps it until then.
    void SetTransferCheck(std::function<bool()> transferHoldsPort);

    // Opens the port at its own line settings, not for an activity (-open); false, with the
    // failure shown, when it cannot.
    bool OpenPort(std::string* failure = nullptr);
    // Opens the component at its current settings under the run lock; the failure is shown.
    bool OpenComponent(std::string* failure = nullptr);
    void ClosePort();
    // The component was opened or closed past the session (the transfer's hand-over, the
    // readout): the session follows it.
    void FollowComponent() { PortOpen = VaComm.Active(); }
    // A port's line settings in the component (a rate outside the code table leaves the
    // component's rate).
    void ApplyLineSettings(const PORT_SETUP& row);
    // The label's text for the port's own line: its stored rate.
    void ShowOwnLine();
    // The port's own line as the per-port table gives it.
    const PORT_SETUP& Setup() const;

    // "COMn" of the port that will be opened; "NONE" with no port chosen.
    QString PortName() const;
    // The chosen port's unpack folder in the work folder, which is made when missing.
    std::string UnpackFolderOfPort() const;
    // Takes the port's run lock; the reason to show when another run holds it or it cannot be
    // taken.
    std::optional<QString> TakeRunLock(const std::string& unpackFolder);
    // The port is another run's to use.
    void ReleaseRunLock() { UnpackFolderLock.Release(); }

    // The close due after an activity; tests shorten it.
    QTimer& AutoCloseTimer() { return Timer_AutoClosePort; }
    void Timer_AutoClosePortTimer();

signals:
    // The port panel's state of the chosen port.
    void StateShown(TPortSession::Shown shown);
    // The line settings label's text; bold when the component is off the standard line.
    void LineShown(const QString& text);
    // Why the port could not be opened, for the message panel.
    void Failed(const QString& message);
    // OpenPort failed: what waited for the port ends.
    void OpenFailed(const std::string& failure);
    // The port closed by itself (the close after an activity, a device gone).
    void ClosedByItself();
    // The line's errors, before the session acts on them: a running transfer ends at once.
    void LineError(int errors);

private:
    void VaCommLineError(int errors);
    bool TransferHoldsPort() const;

    std::int32_t& FChosenPort;
    const PORT_SETUP_TABLE& FSetup;
    // The program opened the port and has not closed it since.
    bool PortOpen = false;
    // An activity had to open the port: it closes it again.
    bool PortOpenedOnDemand = false;
    int UnlistedStartPort = 0;
    std::function<bool()> FTransferHoldsPort;
    QTimer Timer_AutoClosePort;
    // The port's unpack folder, held from the first package prepared for it or the first open of
    // the port until the port is given up: the run lock that unattended runs take too.
    TUnpackFolderLock UnpackFolderLock;
    // Declared last: destroyed first, while the lock and the rest still exist.
    TVaComm VaComm;
};
