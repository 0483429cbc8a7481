#pragma once
// The main window on the simulated instrument as COM7, and what the backup tests need around
// it: answering the folder dialog and the readout dialog, and reading archives.

#include "backup/backup_plan.h"
#include "backup/form_progress.h"
#include "tests/portchoice/window_fixture.h"
#include "tests/sim/sim_fixture.h"

#include <QApplication>
#include <QMap>
#include <QTimer>

#include <functional>
#include <memory>

class SimWindow {
public:
    // The simulator with these options; the window on COM7 at `baud` with the backup button
    // shown.
    explicit SimWindow(const QStringList& simArgs, int baud = 9600);

    bool Ready() const { return FSim.ready(); }
    TForm_Quorlink& Window() { return FFixture.Window(); }
    SimInstance& Sim() { return FSim; }
    WindowFixture& Fixture() { return FFixture; }
    // Device Info Reload; true once the identification has ended and closed the port.
    bool Identify();
    // Number of constant queries the simulator has received so far.
    int ConstantQueries() const;

private:
    SimInstance FSim;
    WindowFixture FFixture;
};

// Runs `answer` on the first modal dialog of type T, from the event loop of whoever opens it.
template <typename T> void WhenModalOpens(QObject* context, std::function<void(T&)> answer) {
    auto* poll = new QTimer(context);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, context, [poll, answer] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        poll->stop();
        poll->deleteLater();
        answer(*dialog);
    });
    poll->start();
}

// The next readout dialog's watchdog gets this interval, so that its wait at the start takes
// twice that instead of six seconds; long enough that a loaded machine gives up no name.
void ShortenReadoutWatchDog(QObject* context, int ms = 1000);

// Chooses `folder` in the folder dialog; an empty folder cancels it.
void AnswerFolderDialog(QObject* context, const QString& folder);

struct ZipEntry {
    QByteArray data;
    int method = -1; // libzip's compression method
};
// The entries of an archive by name; empty when it cannot be read.
QMap<QString, ZipEntry> ReadZip(const QString& path);

// The file the writer makes when every name of `files` set s has the simulator's answer, with
// the given header line.
QByteArray ExpectedBackupFile(const DEVICE_FILES& files, int s, const char* setName,
                              const QByteArray& header, const QStringList& missingConstants);

QByteArray ReadAll(const QString& path);
