#pragma once
// The simulated instrument as COM7, with the main window or with a readout of its own, and what
// the backup tests need around them: answering the folder dialog and the readout dialog, and
// reading archives.

#include "app/message_box.h"
#include "backup/backup_plan.h"
#include "backup/form_progress.h"
#include "backup/readout_session.h"
#include "serial/port_access.h"
#include "tests/portchoice/window_fixture.h"
#include "tests/sim/sim_fixture.h"

#include <QApplication>
#include <QMap>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>
#include <string>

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
    // The Backup Config button; true once the window is idle again.
    bool Backup();
    // Number of constant queries the simulator has received so far.
    int ConstantQueries() const;

private:
    SimInstance FSim;
    WindowFixture FFixture;
};

// COM7 on the simulator's link as the readout sees a port: opened when asked, closed at once by
// CloseSoon, with a count of both.
class SimPort : public TPortAccess {
public:
    explicit SimPort(const QString& link);
    ~SimPort() override;

    TVaComm& Comm() override { return FComm; }
    int Number() const override { return 7; }
    bool IsOpen() const override { return FComm.Active(); }
    bool OpenForActivity(std::string* failure = nullptr) override;
    bool Reopen(const LineSettings& line, std::string* failure = nullptr) override;
    void Close() override { FComm.Close(); }
    void CloseSoon() override;
    void TakeOverPendingClose() override {}
    bool OpenedForActivity() const override { return FOpenedForActivity; }
    std::string TakeUnpackFolder(std::string* failure) override;

    // OpenForActivity fails, as with a port that another run holds.
    bool RefuseOpen = false;
    int Opens = 0;
    int ClosesSoon = 0;

private:
    TVaComm FComm;
    bool FOpenedForActivity = false;
};

// The simulated instrument's answer to "*IDN?" on a ReadoutBench.
inline constexpr char kBenchIdentification[] = "BENCH INSTRUMENT,SIM";

// The simulator with these options (and kBenchIdentification) and a readout on its line, without
// a window; the boxes are answered with OK and recorded.
class ReadoutBench {
public:
    explicit ReadoutBench(const QStringList& simArgs);
    ~ReadoutBench();

    bool Ready() const { return FSim.ready(); }
    SimInstance& Sim() { return FSim; }
    SimPort& Port() { return FPort; }
    // Starts a backup of the request and waits for its end: Finished's argument, nothing when it
    // did not end within the time.
    std::optional<bool> Run(const BackupRequest& request, int timeoutMs = 60000);
    int ConstantQueries() const;

    // The readout's log lines, and the boxes it showed.
    QStringList Log;
    QList<MessageBoxRequest> MessageBoxes;

private:
    SimInstance FSim;
    SimPort FPort;
    TReadout FReadout;
};

// How a failed comparison shows a readout's end.
namespace QTest {
template <> inline char* toString(const std::optional<bool>& complete) {
    return qstrdup(!complete ? "not ended" : *complete ? "complete" : "incomplete");
}
} // namespace QTest

// A request for the folder, at a fixed time.
BackupRequest RequestFor(const std::string& deviceType, const QString& folder,
                         const std::string& serialNumber, double firmwareVersion);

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
