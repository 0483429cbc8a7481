// The real program fed garbage: settings files full of junk and command lines with nonsense in
// every option. It neither crashes nor hangs, says what is wrong, and loses nothing of the file.

#include "tests/common/pty_pair.h"
#include "tests/upload/zip_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace {

// Whether the process has its SIGTERM handler in place, that is, its window is up.
bool CatchesTermination(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// All of a literal, NULs included.
template <std::size_t N> QByteArray Bytes(const char (&text)[N]) {
    return QByteArray(text, N - 1);
}

QByteArray Noise(int size, quint32 seed) {
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void garbageSettingsFile_data();
    void garbageSettingsFile();
    void garbageCommandLine_data();
    void garbageCommandLine();

private:
    QString SettingsPath() const { return FDir->filePath("Quorlink.ini"); }
    // Without a display; an interactive run gets Qt's offscreen platform. `runAs` is the
    // command that starts the program (setpriv for another user), if any.
    void Start(QProcess& program, const QStringList& arguments, bool interactive,
               const QStringList& runAs = {}) const;

    QString Program() const { return FProgramDir.filePath("quorlink"); }

    // A copy of the program in a folder of its own, so that its work folder beside it is not
    // the one that other tests of the real program empty and fill at the same time.
    QTemporaryDir FProgramDir;
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestBadInput::initTestCase() {
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORLINK_BIN_DIR") + "/app/quorlink", Program()));
    QFile::setPermissions(FProgramDir.path(), QFile::permissions(FProgramDir.path()) |
                                                  QFile::ReadOther | QFile::ExeOther);
}

void TestBadInput::init() {
    FDir = std::make_unique<QTemporaryDir>();
    // Readable for the runs as nobody below.
    QFile::setPermissions(FDir->path(),
                          QFile::permissions(FDir->path()) | QFile::ReadOther | QFile::ExeOther);
}

void TestBadInput::Start(QProcess& program, const QStringList& arguments, bool interactive,
                         const QStringList& runAs) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    if (interactive)
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QUORLINK_INI", SettingsPath());
    program.setProcessEnvironment(environment);
    // The shell's printf makes the bytes of arguments written as escapes (\0351 for 0xE9):
    // names that are no UTF-8, which a QString argument cannot carry.
    const QStringList run = {"/bin/sh", "-c",
                             "p=$1; shift; for a do set -- \"$@\" \"$(printf %b \"$a\")\"; shift; "
                             "done; exec \"$p\" \"$@\"",
                             "sh", Program()};
    const QStringList command = runAs + run + arguments;
    program.start(command.front(), command.mid(1));
}

void TestBadInput::garbageSettingsFile_data() {
    QTest::addColumn<QByteArray>("content");
    // Lines the saved file holds: the values the program ran with.
    QTest::addColumn<QByteArrayList>("saved");

    QTest::newRow("binary junk and NULs among the keys")
        << Bytes("\xff\xfe\x00junk\x01\r\n[PORT]\nBaudRate=9600\n\x00\x02=\x03\x7f\n"
                 "Port=\x00\x00\n[\x00\xff]\nStopBit=1\n")
        << QByteArrayList{"BaudRate=9600", "Port=0"};
    QTest::newRow("overlong lines")
        << "[PORT]\nBaudRate=" + QByteArray(1 << 20, '9') + "\n" + QByteArray(1 << 20, 'x') +
               "\n[" + QByteArray(1 << 20, 'S') + "]\nDatabits=3\n[PORT]\nParity=2\n"
        << QByteArrayList{"BaudRate=57600", "Parity=2"};
    QTest::newRow("text where numbers belong")
        << QByteArray("[PORT]\nBaudRate=fast\nDatabits=eight\nParity=0x\nStopBit=$\nPort=COM7\n"
                      "LastUsedPort=maybe\nMaxPortNumb=1e3\n[DEVICE]\nBackupConfig=yes\n"
                      "[COM]\nBaudRate7=x\nDevice7=SIG\nDatabits7=-\n")
        << QByteArrayList{"BaudRate=57600",  "Databits=4",     "Parity=0",       "StopBit=0",
                          "Port=0",          "LastUsedPort=1", "MaxPortNumb=32", "BackupConfig=0",
                          "BaudRate7=57600", "Device7=0",      "Databits7=4"};
    QTest::newRow("numbers out of range")
        << QByteArray("[PORT]\nPort=-3\nMaxPortNumb=99999\n[COM]\nBaudRate300=9600\n"
                      "BaudRate7=-9600\nParity7=4294967296\n")
        << QByteArrayList{"Port=0", "MaxPortNumb=255", "BaudRate7=-9600", "Parity7=0"};
    QTest::newRow("random bytes") << Noise(64 * 1024, 12)
                                  << QByteArrayList{"[PORT]", "BaudRate=57600"};
}

// An interactive run starts on the file, closes on SIGTERM and saves: every byte it does not
// own is still there, and the keys it owns hold the values it ran with.
void TestBadInput::garbageSettingsFile() {
    QFETCH(QByteArray, content);
    QFETCH(QByteArrayList, saved);

    {
        QFile file(SettingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QProcess program;
    Start(program, {}, true);
    QVERIFY(program.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(CatchesTermination(program.processId()), 30000);
    program.terminate();
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    QFile file(SettingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = "\n" + file.readAll() + "\n";
    for (const QByteArray& line : saved)
        QVERIFY2(after.contains("\n" + line + "\n"), line.constData());
    // Whatever the program does not own stays in the file as it was.
    static const QRegularExpression owned(
        "^(BaudRate|Databits|Parity|StopBit|Port|LastUsedPort|MaxPortNumb|DeviceType|BackupConfig|"
        "Device)[0-9]*=");
    for (const QByteArray& line : content.split('\n')) {
        if (!owned.match(QString::fromLatin1(line)).hasMatch())
            QVERIFY2(after.contains(line), line.left(40).toHex().constData());
    }
}

void TestBadInput::garbageCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // %package is a good package, %dir the test's folder.
    QTest::newRow("-com not a number: no port")
        << QStringList{"-comX", "-fw%package"} << false << -1 << "not found (COM0)";
    QTest::newRow("-com beyond 32 bits: no port")
        << QStringList{"-com99999999999", "-fw%package"} << false << -1 << "not found (COM0)";
    QTest::newRow("-com negative: no port")
        << QStringList{"-com-5", "-fw%package"} << false << -1 << "not found (COM0)";
    QTest::newRow("unknown options ignored")
        << QStringList{"-xyz", "/q", "--", "-fw%package"} << false << -1 << "not found (COM0)";
    QTest::newRow("-b beyond 32 bits") << QStringList{"-fw%package", "-b99999999999"} << false << -7
                                       << "'99999999999' is not a valid integer value";
    QTest::newRow("-p empty") << QStringList{"-fw%package", "-p"} << false << -7
                              << "'' is not a valid integer value";
    QTest::newRow("-dat very long") << QStringList{"-fw%package", "-dat" + QString(100000, '7')}
                                    << false << -7 << "is not a valid integer value";
    QTest::newRow("-fw missing") << QStringList{"-fw%dir/none.zip"} << false << -4
                                 << "none.zip\" does not exist";
    QTest::newRow("-fw path too long") << QStringList{"-fw%dir/" + QString(5000, 'a') + ".zip"}
                                       << false << -4 << "does not exist (File name too long)";
    QTest::newRow("-fw a folder") << QStringList{"-fw%dir/folder.zip"} << false << -4
                                  << "folder.zip\" is a folder.";
    QTest::newRow("-fw below a folder without access")
        << QStringList{"-fw%dir/closed/rs_fw.zip"} << true << -4
        << "does not exist (Permission denied)";
    QTest::newRow("-fw unreadable") << QStringList{"-fw%dir/unreadable_rs_fw.zip"} << true << -4
                                    << "cannot be read (Permission denied)";
    // No lock can be taken there, so no run may go on.
    QTest::newRow("-fw readable, no work folder can be written")
        << QStringList{"-fw%package"} << true << -1 << "cannot be locked: the lock file ";
    QTest::newRow("-fw empty") << QStringList{"-fw%dir/empty_rs_fw.zip"} << false << -4
                               << "empty_rs_fw.zip\" is empty.";
    QTest::newRow("-fw a named pipe")
        << QStringList{"-fw%dir/pipe_rs_fw.zip"} << false << -4 << "is not a regular file.";
    // Bytes that the file field could not hold: refused, not lost on the way to the transfer,
    // where the port opens (COM7, a pty).
    QTest::newRow("-fw name not UTF-8") << QStringList{"-com7", "-fw%dir/rs_fw_\\0351.zip"} << false
                                        << -4 << "has a name that is not valid UTF-8.";
}

// Unattended runs end by themselves, with the code and a reason on standard error.
void TestBadInput::garbageCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, asNobody);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QVERIFY(QDir(FDir->path()).mkdir("folder.zip"));
    QVERIFY(QDir(FDir->path()).mkdir("closed"));
    const QString package = FDir->filePath("rs_fw.zip");
    QVERIFY(WriteZip(package, {{"run.exe", "IMAGE"}}));
    QVERIFY(QFile::copy(package, FDir->filePath("closed/rs_fw.zip")));
    QFile::setPermissions(FDir->filePath("closed"), QFile::ReadOwner | QFile::ExeOwner);
    QVERIFY(QFile::copy(package, FDir->filePath("unreadable_rs_fw.zip")));
    QFile::setPermissions(FDir->filePath("unreadable_rs_fw.zip"),
                          QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(QFile(FDir->filePath("empty_rs_fw.zip")).open(QIODevice::WriteOnly));
    QCOMPARE(mkfifo(QFile::encodeName(FDir->filePath("pipe_rs_fw.zip")).constData(), 0644), 0);
    {
        // rs_fw_\351.zip: Latin-1, as a name from an old archive or disk.
        QFile latin1;
        const QByteArray name = QFile::encodeName(FDir->path()) + "/rs_fw_\351.zip";
        QVERIFY(latin1.open(::open(name.constData(), O_WRONLY | O_CREAT, 0644),
                            QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        QFile source(package);
        QVERIFY(source.open(QIODevice::ReadOnly));
        latin1.write(source.readAll());
    }
    for (QString& argument : arguments)
        argument.replace("%package", package).replace("%dir", FDir->path());
    // COM7 answers nothing, but opens.
    PtyPair line;
    {
        QFile settings(SettingsPath());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[PORTS]\nCOM7=" + QFile::encodeName(line.SlavePath()) + "\n");
    }
    if (asNobody && geteuid() != 0)
        QSKIP("needs root to run as another user");

    QProcess program;
    Start(program, arguments, false,
          asNobody ? QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}
                   : QStringList{});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(static_cast<signed char>(program.exitCode()), exitCode);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(errors.contains(message), qPrintable(errors.left(400)));
}

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_bad_input.moc"
