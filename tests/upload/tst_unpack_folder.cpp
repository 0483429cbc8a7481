// The port's unpack folder before a package goes in: emptied whole without following a symbolic
// link, and locked through a file that every user of the work folder can lock.

#include "upload/empty_folder.h"
#include "upload/unpack_folder_lock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// What the folder holds before it is emptied.
enum class Leftover { FilesAndFolders, LinksOut, LinkInItsPlace, Nothing };

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

Q_DECLARE_METATYPE(Leftover)

class TestUnpackFolder : public QObject {
    Q_OBJECT

private slots:
    void emptiedWhole_data();
    void emptiedWhole();
    void leftoverThatCannotGoIsTold();
    void lockFileForEveryUserOfTheFolder_data();
    void lockFileForEveryUserOfTheFolder();
};

void TestUnpackFolder::emptiedWhole_data() {
    QTest::addColumn<Leftover>("leftover");
    // run.exe as a folder is what a refused package leaves behind.
    QTest::newRow("files and folders") << Leftover::FilesAndFolders;
    QTest::newRow("links to a folder and a file elsewhere") << Leftover::LinksOut;
    QTest::newRow("a link in the folder's place") << Leftover::LinkInItsPlace;
    QTest::newRow("no folder yet") << Leftover::Nothing;
}

void TestUnpackFolder::emptiedWhole() {
    QFETCH(Leftover, leftover);
    QTemporaryDir dir;
    const QString folder = dir.filePath("COM07");
    const QString elsewhere = dir.filePath("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere + "/inner"));
    QVERIFY(WriteFile(elsewhere + "/inner/keep", "keep"));
    switch (leftover) {
    case Leftover::FilesAndFolders:
        QVERIFY(QDir().mkpath(folder + "/run.exe/bin"));
        QVERIFY(WriteFile(folder + "/run.exe/bin/old", "old"));
        QVERIFY(WriteFile(folder + "/.hidden", "old"));
        QVERIFY(WriteFile(folder + "/readme.txt", "old"));
        break;
    case Leftover::LinksOut:
        QVERIFY(QDir().mkpath(folder + "/docs"));
        QVERIFY(QFile::link(elsewhere, folder + "/docs/elsewhere"));
        QVERIFY(QFile::link(elsewhere + "/inner/keep", folder + "/run.exe"));
        break;
    case Leftover::LinkInItsPlace:
        QVERIFY(QFile::link(elsewhere + "/inner", folder));
        break;
    case Leftover::Nothing:
        break;
    }

    const auto problem = EmptyUnpackFolder(QFile::encodeName(folder).toStdString());
    QVERIFY2(!problem, problem ? problem->c_str() : "");

    const QFileInfo left(folder);
    QVERIFY(left.isDir() && !left.isSymLink());
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot),
             QStringList());
    QFile kept(elsewhere + "/inner/keep");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
}

// An earlier run's image that cannot be removed (immutable here; a read-only share or a file in
// use do the same) would pass for the next package's: the emptying tells, naming it.
void TestUnpackFolder::leftoverThatCannotGoIsTold() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("COM07");
    QVERIFY(QDir().mkpath(folder + "/docs"));
    QVERIFY(WriteFile(folder + "/docs/readme.txt", "old"));
    QVERIFY(WriteFile(folder + "/run.exe", "old image"));
    const auto chattr = [&folder](const char* flag) {
        return QProcess::execute("chattr", {flag, folder + "/run.exe"}) == 0;
    };
    if (!chattr("+i"))
        QSKIP("chattr +i needs root and a file system that keeps the flag");
    const auto mutableAgain = qScopeGuard([&chattr] { chattr("-i"); });

    const auto problem = EmptyUnpackFolder(QFile::encodeName(folder).toStdString());

    QVERIFY(problem);
    QCOMPARE(QString::fromStdString(*problem),
             "the unpack folder " + folder + " cannot be emptied: " + folder +
                 "/run.exe cannot be removed (Operation not permitted)");
    // What could go went.
    QVERIFY(!QFileInfo::exists(folder + "/docs"));
}

void TestUnpackFolder::lockFileForEveryUserOfTheFolder_data() {
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("mode");
    // A work folder shared by a group: its members must be able to lock the file too.
    QTest::newRow("group may write") << 002 << 0664;
    QTest::newRow("everybody may write") << 000 << 0666;
}

void TestUnpackFolder::lockFileForEveryUserOfTheFolder() {
    QFETCH(int, umask);
    QFETCH(int, mode);
    QTemporaryDir dir;
    const mode_t previous = ::umask(static_cast<mode_t>(umask));
    TUnpackFolderLock lock;
    const auto problem = lock.Take(QFile::encodeName(dir.filePath("COM07")).toStdString());
    ::umask(previous);
    QVERIFY2(!problem, problem ? problem->c_str() : "");
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(dir.filePath("COM07.lock")).constData(), &info), 0);
    QCOMPARE(static_cast<int>(info.st_mode & 0777), mode);
}

QTEST_GUILESS_MAIN(TestUnpackFolder)
#include "tst_unpack_folder.moc"
