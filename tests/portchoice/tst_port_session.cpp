// The port session without a window: opening and closing under the port's run lock, a port that
// cannot be opened, and the unpack folder and lock named from the port's number.

#include "app/file_locations.h"
#include "serial/com_port_table.h"
#include "serial/port_session.h"
#include "tests/common/pty_pair.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks a port session without any window: a pseudo-terminal is listed as port 7, the session
// opens and closes it, and a forked child probes the per-port lock file. init clears the work
// folder and installs the table override, so each test starts with no lock files and FChosen at 7;
// cleanup closes the device and clears the folder again. TakenForOthers is the only way these
// tests observe a lock. The session is built over FChosen, and one test reads FChosen back to see
// that choosing a port writes the new number into it.
QString WorkFolder() {
    return QFile::decodeName(QByteArray::fromStdString(WorkFolderPath()));
}

// Whether another process finds the lock file taken (a process never sees its own locks).
bool TakenForOthers(const QString& lockFile) {
    // The path is encoded before the fork so the child only makes plain system calls before _exit.
    // The child's exit code carries the answer: 1 for taken, 0 for free.
    const QByteArray file = QFile::encodeName(lockFile);
    const pid_t child = ::fork();
    if (child == 0) {
        // A lock file that does not exist fails to open, and that counts as not taken.
        const int fd = ::open(file.constData(), O_RDWR | O_CLOEXEC);
        // Value-initialisation leaves l_start and l_len at zero, so the probe covers the whole
        // file. F_GETLK sets l_type to F_UNLCK when no other process holds a conflicting lock.
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        const bool taken = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
        ::_exit(taken ? 1 : 0);
    }
    // A child that ends by a signal, or whose wait fails, leaves WIFEXITED false, and that counts
    // as not taken.
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

} // namespace

// Registers Shown so the QVariant arguments that QSignalSpy records can be turned back with
// value<Shown>().
Q_DECLARE_METATYPE(TPortSession::Shown)

class TestPortSession : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void openAndCloseUnderTheRunLock();
    void closeAfterAnActivity();
    void noPortIsRefused_data();
    void noPortIsRefused();
    void folderAndLockNamedFromTheNumber_data();
    void folderAndLockNamedFromTheNumber();
    void deviceGoneClosesUnlessATransferHoldsIt_data();
    void deviceGoneClosesUnlessATransferHoldsIt();

private:
    // The pty pair whose slave path is listed as port 7 through the table overrides in init.
    std::unique_ptr<PtyPair> FDevice;
    // The port number each session is built over. Tests set it before constructing the session,
    // and Choose writes the new number back into it.
    std::int32_t FChosen = 0;
    // A value-initialised setup table that is handed to every session.
    PORT_SETUP_TABLE FSetup{};
};

void TestPortSession::init() {
    // Removes lock files and unpack folders left by earlier runs, so a lock probe never finds a
    // stale file.
    QDir(WorkFolder()).removeRecursively();
    FDevice = std::make_unique<PtyPair>();
    // With this override, opening number 7 opens the pseudo-terminal's slave end.
    ComPortTable::Global().SetOverrides({{7, FDevice->SlavePath()}});
    FChosen = 7;
}

void TestPortSession::cleanup() {
    // Resetting the pair closes both pty ends before the folder is removed.
    FDevice.reset();
    QDir(WorkFolder()).removeRecursively();
}

void TestPortSession::openAndCloseUnderTheRunLock() {
    TPortSession port(FChosen, FSetup);
    QSignalSpy shown(&port, &TPortSession::StateShown);
    // Number 7 is padded to the two-digit name COM07.
    const QString lockFile = WorkFolder() + "/COM07.lock";

    std::string failure;
    QVERIFY(port.OpenForActivity(&failure));
    QVERIFY(failure.empty());
    QVERIFY(port.IsOpen());
    QVERIFY(port.Comm().Active());
    QVERIFY(port.OpenedForActivity());
    QCOMPARE(shown.last().at(0).value<TPortSession::Shown>(), TPortSession::Shown::Opened);
    // Opening for an activity also takes the run lock, so another process sees the lock file as
    // held.
    QVERIFY(TakenForOthers(lockFile));

    // Reopened at another line, the lock stays held across.
    QVERIFY(port.Reopen({br9600, db8, paNone, sb1}));
    QCOMPARE(port.Comm().Baudrate(), br9600);
    QVERIFY(TakenForOthers(lockFile));

    // Close only shuts the device. The lock stays held until ReleaseRunLock, so the probe comes
    // only after that call.
    port.Close();
    QVERIFY(!port.IsOpen());
    QVERIFY(!port.Comm().Active());
    port.ReleaseRunLock();
    QVERIFY(!TakenForOthers(lockFile));

    // Another port chosen: the open one closes and its lock goes.
    QVERIFY(port.OpenForActivity());
    // Choosing port 0 closes the open port and releases its lock.
    port.Choose(0);
    QVERIFY(!port.Comm().Active());
    QCOMPARE(port.Number(), 0);
    QCOMPARE(FChosen, 0);
    QVERIFY(!TakenForOthers(lockFile));
}

void TestPortSession::closeAfterAnActivity() {
    TPortSession port(FChosen, FSetup);
    QSignalSpy closed(&port, &TPortSession::ClosedByItself);
    QVERIFY(port.OpenForActivity());
    // CloseSoon defers the close but clears the activity mark at once.
    port.CloseSoon();
    QVERIFY(!port.OpenedForActivity());
    // The next activity takes the port over: it stays open, and that activity closes it.
    port.TakeOverPendingClose();
    // Taking the pending close over stops the auto-close timer and marks the port as opened for
    // the new activity.
    QVERIFY(!port.AutoCloseTimer().isActive());
    QVERIFY(port.OpenedForActivity());
    // The 50 ms wait gives a stopped timer the chance to prove it does not fire: the port must
    // still be open afterwards.
    QTest::qWait(50);
    QVERIFY(port.IsOpen());

    port.CloseSoon();
    // QTRY_VERIFY polls until the timer has closed the port, and ClosedByItself must be emitted
    // exactly once.
    QTRY_VERIFY(!port.IsOpen());
    QCOMPARE(closed.count(), 1);
    QVERIFY(!port.Comm().Active());
}

void TestPortSession::noPortIsRefused_data() {
    QTest::addColumn<int>("unlisted");
    QTest::addColumn<QString>("failure");
    // The only listed port is 7, so both numbers fail, and the message names the number: COM0 when
    // none is chosen, COM12 for the unlisted start port.
    QTest::newRow("none chosen") << 0 << "Specified device not found (COM0).";
    QTest::newRow("start port not listed") << 12 << "Specified device not found (COM12).";
}

void TestPortSession::noPortIsRefused() {
    QFETCH(int, unlisted);
    QFETCH(QString, failure);
    // Built over 0, the session has no chosen port, so the unlisted start port is the number it
    // tries and reports.
    FChosen = 0;
    TPortSession port(FChosen, FSetup);
    port.SetUnlistedStartPort(unlisted);
    QSignalSpy failed(&port, &TPortSession::Failed);
    QSignalSpy openFailed(&port, &TPortSession::OpenFailed);
    QSignalSpy shown(&port, &TPortSession::StateShown);

    std::string why;
    QVERIFY(!port.OpenForActivity(&why));
    QCOMPARE(QString::fromStdString(why), failure);
    QVERIFY(!port.IsOpen());
    QVERIFY(!port.OpenedForActivity());
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), failure);
    QCOMPARE(openFailed.count(), 1);
    QCOMPARE(shown.last().at(0).value<TPortSession::Shown>(), TPortSession::Shown::NotAvailable);
    // Nothing to open, nothing locked.
    QVERIFY(!QFile::exists(WorkFolder() + "/NONE.lock"));
}

void TestPortSession::folderAndLockNamedFromTheNumber_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("folder");
    // Numbers below 10 are padded to two digits, and 0 gives NONE, which names both the folder and
    // its .lock file.
    QTest::newRow("COM3") << 3 << "COM03";
    QTest::newRow("COM15") << 15 << "COM15";
    QTest::newRow("none") << 0 << "NONE";
}

void TestPortSession::folderAndLockNamedFromTheNumber() {
    QFETCH(int, number);
    QFETCH(QString, folder);
    FChosen = number;
    TPortSession port(FChosen, FSetup);

    std::string failure;
    // On success the call returns the folder path, takes that folder's lock and leaves the failure
    // text empty.
    const std::string taken = port.TakeUnpackFolder(&failure);
    QVERIFY2(failure.empty(), failure.c_str());
    QCOMPARE(QFile::decodeName(QByteArray::fromStdString(taken)), WorkFolder() + '/' + folder);
    QVERIFY(TakenForOthers(WorkFolder() + '/' + folder + ".lock"));
    // Never the work folder itself.
    QVERIFY(!TakenForOthers(WorkFolder() + "/.lock"));
    port.ReleaseRunLock();
    QVERIFY(!TakenForOthers(WorkFolder() + '/' + folder + ".lock"));
}

void TestPortSession::deviceGoneClosesUnlessATransferHoldsIt_data() {
    QTest::addColumn<bool>("transfer");
    QTest::newRow("idle") << false;
    QTest::newRow("transfer running") << true;
}

void TestPortSession::deviceGoneClosesUnlessATransferHoldsIt() {
    QFETCH(bool, transfer);
    TPortSession port(FChosen, FSetup);
    // The check tells the session whether a transfer is running at the moment the device goes
    // away.
    port.SetTransferCheck([transfer] { return transfer; });
    QSignalSpy lineError(&port, &TPortSession::LineError);
    QSignalSpy closed(&port, &TPortSession::ClosedByItself);
    QVERIFY(port.OpenForActivity());

    // Closing the master end makes the slave end hang up, and the session reports this through
    // LineError.
    FDevice->CloseMaster();
    QTRY_VERIFY(!lineError.isEmpty());
    // The error value is a bit mask, so the test checks the ceDeviceGone bit rather than the whole
    // value.
    QVERIFY(lineError.at(0).at(0).toInt() & ceDeviceGone);
    // A transfer ends on its own side and gives the port back at its end.
    QCOMPARE(port.IsOpen(), transfer);
    QCOMPARE(closed.isEmpty(), transfer);
    if (transfer)
        port.Close();
}

// The GUI-less main builds a core application with an event loop, which the timers and QTRY waits
// need.
QTEST_GUILESS_MAIN(TestPortSession)
#include "tst_port_session.moc"
