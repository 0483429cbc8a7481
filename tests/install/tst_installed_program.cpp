// The program installed into a staging folder and run as a user runs an installed program:
// from a folder that user cannot write, with the settings in the XDG configuration folder.

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The user and group id the children switch to when the test runs as root.
constexpr uid_t kNobody = 65534;
// The exit code of a child that could not switch user. initTestCase checks for it in order to
// skip.
constexpr int kCannotDrop = 125;

// Root ignores file modes: the children run as nobody then.
void DropPrivileges() {
    // Under a normal user, file modes already apply, so the child keeps its user.
    if (geteuid() != 0)
        return;
    // Supplementary groups are cleared and the group is set while the process is still root,
    // because after setuid it could no longer change them. _exit in the forked child runs none of
    // the parent's exit handlers.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
        _exit(kCannotDrop);
}

// Reads the caught-signals mask (SigCgt, hexadecimal) from /proc. SIGTERM is 15, so it is bit 14,
// which is 0x4000. It returns false if the file cannot be opened or the field is not found,
// because an empty capture converts to 0.
bool CatchesSigterm(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const QRegularExpression caught("SigCgt:\\s*([0-9a-f]+)");
    const auto mask = caught.match(QString::fromLatin1(status.readAll())).captured(1);
    return (mask.toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
}

} // namespace

class TestInstalledProgram : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installedFiles_data();
    void installedFiles();
    void usageText();
    void interactiveRunKeepsSettingsInXdgFolder();
    void manPageRendersWithoutWarnings_data();
    void manPageRendersWithoutWarnings();
    void manPageListsTheReadmeExitCodes();
    void metainfoValidates_data();
    void metainfoValidates();

private:
    QProcessEnvironment UserEnvironment() const;
    void StartAsUser(QProcess& process, const QString& program, const QStringList& arguments);
    QStringList ProgramFolderEntries() const;

    // Holds both the staging tree and the home folder, and is removed with the test object.
    QTemporaryDir FRoot;
    QString FPrefix; // the staged /usr
    QString FHome;
};

void TestInstalledProgram::initTestCase() {
    QVERIFY(FRoot.isValid());
    const QByteArray root = QFile::encodeName(FRoot.path());
    // Opens the temporary folder to all users, so that the unprivileged user can reach the stage
    // and home below it.
    QCOMPARE(chmod(root.constData(), 0755), 0);
    FPrefix = FRoot.filePath("stage/usr");
    FHome = FRoot.filePath("home");

    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // DESTDIR together with the /usr prefix puts the installed files under FRoot/stage/usr, which
    // is FPrefix.
    environment.insert("DESTDIR", FRoot.filePath("stage"));
    install.setProcessEnvironment(environment);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QUORLINK_CMAKE_COMMAND,
                  {"--install", qEnvironmentVariable("QUORLINK_BIN_DIR"), "--prefix", "/usr"});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    QVERIFY(QDir().mkpath(FHome));
    // As root, the home folder is given to the user the children switch to, so the program can
    // write its settings there.
    if (geteuid() == 0)
        QCOMPARE(chown(QFile::encodeName(FHome).constData(), kNobody, kNobody), 0);
    // The program folder is made read-only for everyone. Root would ignore this, hence the switch
    // to another user.
    QCOMPARE(chmod(QFile::encodeName(FPrefix + "/bin").constData(), 0555), 0);

    // The folder must be truly unwritable for the user the program runs as.
    QProcess probe;
    // The folder path is passed as $0 to the shell. Exit 0 means touch could write into the
    // folder.
    StartAsUser(probe, "/bin/sh", {"-c", "touch \"$0/probe\" 2>/dev/null", FPrefix + "/bin"});
    QVERIFY(probe.waitForFinished(30000));
    if (probe.exitCode() == kCannotDrop)
        QSKIP("cannot switch to an unprivileged user");
    if (probe.exitCode() == 0)
        QSKIP("the program's folder stays writable for this user (root without a way to drop)");
}

// QUORLINK_INI is removed, so the program picks its settings location itself. Display variables
// are removed and the offscreen platform is set, so no display is needed. HOME and the XDG folders
// all point into FHome.
QProcessEnvironment TestInstalledProgram::UserEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QUORLINK_INI", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"})
        environment.remove(name);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("HOME", FHome);
    environment.insert("XDG_CONFIG_HOME", FHome + "/xdg-config");
    environment.insert("XDG_CACHE_HOME", FHome + "/xdg-cache");
    return environment;
}

void TestInstalledProgram::StartAsUser(QProcess& process, const QString& program,
                                       const QStringList& arguments) {
    process.setProcessEnvironment(UserEnvironment());
    process.setWorkingDirectory(FHome);
    // The modifier runs in the child after fork and before exec, so only the child switches user.
    process.setChildProcessModifier(DropPrivileges);
    process.start(program, arguments);
}

QStringList TestInstalledProgram::ProgramFolderEntries() const {
    // Hidden entries are listed too, so a dotfile the program wrote beside itself would be caught.
    return QDir(FPrefix + "/bin").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

void TestInstalledProgram::installedFiles_data() {
    QTest::addColumn<QString>("path");
    for (const char* path :
         {"bin/quorlink", "bin/quorlink-sim", "share/applications/quorlink.desktop",
          "share/icons/hicolor/scalable/apps/quorlink.svg",
          "share/icons/hicolor/48x48/apps/quorlink.png", "share/man/man1/quorlink.1.gz",
          "share/man/man1/quorlink-sim.1.gz", "share/doc/quorlink/README.md",
          "share/doc/quorlink/copyright", "share/doc/quorlink/changelog.gz",
          "share/metainfo/com.marlovex.quorlink.metainfo.xml"})
        QTest::newRow(path) << QString(path);
}

void TestInstalledProgram::installedFiles() {
    QFETCH(QString, path);
    QVERIFY2(QFileInfo(FPrefix + '/' + path).isFile(), qPrintable(path));
}

void TestInstalledProgram::usageText() {
    QProcess program;
    StartAsUser(program, FPrefix + "/bin/quorlink", {"-h"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(program.readAllStandardOutput().contains("Usage: quorlink [<options>...]\n"));
    // Printing the usage neither writes beside the program nor creates its configuration folder.
    QCOMPARE(ProgramFolderEntries(), (QStringList{"quorlink", "quorlink-sim"}));
    QVERIFY(!QFileInfo::exists(FHome + "/xdg-config/quorlink"));
}

void TestInstalledProgram::interactiveRunKeepsSettingsInXdgFolder() {
    QProcess program;
    StartAsUser(program, FPrefix + "/bin/quorlink", {});
    QVERIFY(program.waitForStarted(30000));
    // Closed as a session end closes it, once the program listens for that.
    QTRY_VERIFY_WITH_TIMEOUT(CatchesSigterm(program.processId()), 30000);
    QCOMPARE(kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(30000));
    // A normal exit with code 0 shows that the signal was handled as a session end.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    // The settings are expected under XDG_CONFIG_HOME in a quorlink folder.
    QFile settings(FHome + "/xdg-config/quorlink/Quorlink.ini");
    QVERIFY2(settings.open(QIODevice::ReadOnly), qPrintable(settings.fileName()));
    QVERIFY(settings.readAll().contains("[PORT]"));
    QCOMPARE(ProgramFolderEntries(), (QStringList{"quorlink", "quorlink-sim"}));
}

void TestInstalledProgram::manPageRendersWithoutWarnings_data() {
    QTest::addColumn<QString>("page");
    QTest::newRow("quorlink") << QString("quorlink.1.gz");
    QTest::newRow("quorlink-sim") << QString("quorlink-sim.1.gz");
}

void TestInstalledProgram::manPageRendersWithoutWarnings() {
    QFETCH(QString, page);
    QProcess man;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MANWIDTH", "80");
    man.setProcessEnvironment(environment);
    // MANWIDTH fixes the page width. With --warnings, any rendering warning goes to stderr, which
    // must stay empty.
    man.start("man", {"--warnings", "-l", FPrefix + "/share/man/man1/" + page});
    QVERIFY(man.waitForFinished(30000));
    QCOMPARE(man.exitCode(), 0);
    QCOMPARE(man.readAllStandardError(), QByteArray());
    const QByteArray text = man.readAllStandardOutput();
    QVERIFY(text.contains("EXIT STATUS"));
    QVERIFY2(!text.contains('@'), "a placeholder is left in the page");
}

// The text of an installed file, unpacked when it is compressed as man pages are.
QString InstalledText(const QString& path) {
    // Returns an empty string if the file cannot be read or unpacked, so the caller then finds no
    // codes.
    if (!path.endsWith(".gz")) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QProcess gzip;
    gzip.start("gzip", {"-d", "-c", path});
    if (!gzip.waitForFinished(30000) || gzip.exitCode() != 0)
        return {};
    return QString::fromUtf8(gzip.readAllStandardOutput());
}

// The codes between a heading and the next one, each from the first capture of `code`.
QStringList CodesIn(const QString& path, const QString& heading, const QString& nextHeading,
                    const QRegularExpression& code) {
    const QString text = InstalledText(path);
    const qsizetype start = text.indexOf(heading);
    if (start < 0)
        return {};
    // If no later heading follows, indexOf returns -1, the length comes out negative, and mid
    // takes the rest of the text. For example, start 100 gives a length of -101.
    const QString section = text.mid(start, text.indexOf(nextHeading, start + 1) - start);
    QStringList codes;
    for (auto it = code.globalMatch(section); it.hasNext();)
        codes.append(it.next().captured(1));
    return codes;
}

// Exit codes come and go with the program; the man page must follow the README.
void TestInstalledProgram::manPageListsTheReadmeExitCodes() {
    // Matches table rows such as "| 3 |" or "| -1 (255) |", capturing 3 and -1. A line starting
    // with # ends the section.
    const QStringList inReadme = CodesIn(
        FPrefix + "/share/doc/quorlink/README.md", "### Exit codes", "\n#",
        QRegularExpression("^\\| (-?[0-9]+)[ (0-9)]* \\|", QRegularExpression::MultilineOption));
    // Matches .B or .BR lines. A minus may be written as the roff escape \-, so the backslashes
    // are removed after capture. The search for the next .SH starts one character in, so the
    // heading itself does not end its own section.
    const QStringList inManPage =
        CodesIn(FPrefix + "/share/man/man1/quorlink.1.gz", ".SH EXIT STATUS", ".SH",
                QRegularExpression("^\\.BR? (\\\\?-?[0-9]+)", QRegularExpression::MultilineOption))
            .replaceInStrings("\\", "");
    QVERIFY(!inReadme.isEmpty());
    // The lists are compared with their order, so the man page must also list the codes in the
    // README's order.
    QVERIFY2(inManPage == inReadme,
             qPrintable("README " + inReadme.join(' ') + ", man page " + inManPage.join(' ') +
                        ": list the README's exit codes under EXIT STATUS in app/quorlink.1"));
}

void TestInstalledProgram::metainfoValidates_data() {
    QTest::addColumn<QStringList>("arguments");
    // The file on its own, and within the installed tree, where its desktop entry must exist.
    QTest::newRow("file") << QStringList{
        "validate", FPrefix + "/share/metainfo/com.marlovex.quorlink.metainfo.xml"};
    QTest::newRow("tree") << QStringList{"validate-tree", FPrefix};
}

void TestInstalledProgram::metainfoValidates() {
    QFETCH(QStringList, arguments);
    QProcess appstream;
    appstream.setProcessChannelMode(QProcess::MergedChannels);
    // --no-net keeps the check offline, while --strict and --pedantic make any finding count.
    appstream.start("appstreamcli", arguments + QStringList{"--no-net", "--strict", "--pedantic"});
    QVERIFY(appstream.waitForFinished(60000));
    const QByteArray report = appstream.readAll();
    QVERIFY2(appstream.exitCode() == 0, report.constData());
    // Not even a pedantic hint: the summary would count it.
    QVERIFY2(report.trimmed().endsWith("Validation was successful."), report.constData());
}

QTEST_GUILESS_MAIN(TestInstalledProgram)
#include "tst_installed_program.moc"
