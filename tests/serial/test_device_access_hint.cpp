// The open error of a serial device that the user may not open says which group to join.

#include "serial/com_port_table.h"
#include "serial/va_comm.h"
#include "tests/common/as_nobody.h"
#include "tests/common/pty_pair.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>

#include <cerrno>
#include <cstring>

namespace {

// Table number under which each test run registers its pseudo-terminal.
constexpr int kPort = 211;

// Runs in the child that RunInChild starts. It returns the open error's text, or empty text if the
// open succeeds.
std::string OpenError() {
    try {
        TVaComm comm;
        comm.SetPortNum(kPort);
        comm.Open();
    } catch (const EVaCommError& e) {
        return e.what();
    }
    return {};
}

} // namespace

class TestDeviceAccessHint : public QObject {
    Q_OBJECT

private slots:
    void deniedOpenNamesTheGroup_data();
    void deniedOpenNamesTheGroup();
};

// The hint is expected only when the device's group is dialout and has read and write: 0640 gives
// the group read only, and root's group gets no hint.
void TestDeviceAccessHint::deniedOpenNamesTheGroup_data() {
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("hint");
    const QString join = ". The device belongs to the group dialout, and the user nobody must be "
                         "a member of it: sudo adduser nobody dialout, then log in again.";
    QTest::newRow("a serial port of the group dialout") << QByteArray("dialout") << 0660 << join;
    // Joining would not help, or would hand out root's rights: the error stays as it was.
    QTest::newRow("a group without read and write") << QByteArray("dialout") << 0640 << QString();
    QTest::newRow("root's group") << QByteArray("root") << 0660 << QString();
}

void TestDeviceAccessHint::deniedOpenNamesTheGroup() {
    QFETCH(QByteArray, group);
    QFETCH(int, mode);
    QFETCH(QString, hint);
    if (geteuid() != 0)
        QSKIP("only root can give the pty a group and open it as another user");
    const struct group* entry = getgrnam(group.constData());
    if (entry == nullptr)
        QSKIP("this system has no group " + group);

    PtyPair pty;
    const QByteArray path = pty.SlavePath().toLocal8Bit();
    // The pty becomes owned by root with the row's group and mode, so the user nobody can reach it
    // only through group rights.
    QCOMPARE(chown(path.constData(), 0, entry->gr_gid), 0);
    QCOMPARE(chmod(path.constData(), mode_t(mode)), 0);
    ComPortTable::Global().SetEntry(kPort, pty.SlavePath());

    // An empty result means the child could not become nobody, so nothing was checked.
    const std::optional<std::string> error = RunInChild(OpenError);
    if (!error)
        QSKIP("cannot switch to the user nobody");
    // The base text carries EACCES as a number and as strerror text, with the row's hint appended;
    // the hint is empty where none is expected.
    QCOMPARE(QString::fromLocal8Bit(*error),
             QString("Can't open specified device COM%1: %2 (Error %3, %4)")
                     .arg(kPort)
                     .arg(pty.SlavePath())
                     .arg(EACCES)
                     .arg(std::strerror(EACCES)) +
                 hint);
}

QTEST_GUILESS_MAIN(TestDeviceAccessHint)
#include "test_device_access_hint.moc"
