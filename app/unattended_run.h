#pragma once
// An unattended run ("-fw"): it starts the upload of the file named, notes the run's outcome, and
// ends the process when the upload is over, or when the window closes or a signal comes (the
// transfer's cancel goes out first). The same upload serves the window in an interactive run.

#include "serial/port_access.h"
#include "upload/upload_session.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <string>

class TUnattendedRun : public QObject {
    Q_OBJECT
public:
    TUnattendedRun(TUpload& upload, TPortAccess& port, QObject* parent = nullptr);

    // A firmware file was named on the command line.
    bool Active() const;
    // The number of the run's port, for its summary.
    int Port() const { return FPort.Number(); }

    // Starts the upload of the "-fw" file; any way that leaves no upload under way ends the run.
    void StartUnattendedRun();
    // In an unattended run (nothing in an interactive one): the failure the run ends with unless
    // its outcome was settled before; EndUnattendedRun also ends the run now.
    void NoteUnattendedFailure(std::int32_t exitCode, const std::string& cause);
    void EndUnattendedRun(std::int32_t exitCode, const std::string& cause);
    // Ends an unattended run with the outcome it has.
    void FinishUnattendedRun();
    // The window closed or a signal came during an unattended run: a transfer is cancelled and
    // the run ends failed with the cause, unless the image had arrived.
    void StopUnattendedRun(const std::string& cause);
    // The process ends now, before the run's end: the run fails with the cause unless its outcome
    // was settled, and a transfer is cancelled at once, without the event loop.
    void AbandonUnattendedRun(const std::string& cause);
    // The process ends now, in a run of either kind: a transfer under way is cancelled at once,
    // without the event loop.
    void AbandonTransfer();

    QTimer Timer_TerminateApplication;
    void Timer_TerminateApplicationTimer();

signals:
    // The run's file, prepared: the window shows it as chosen.
    void firmwareFileChosen(const QString& path);
    // The process ends: an unattended run leaves the settings file as it was.
    void terminating();

private:
    void BeginUnattendedUpload();
    // What the upload tells for the run's outcome and its report on standard error.
    void ConnectUpload();

    TUpload& FUpload;
    TPortAccess& FPort;
};
