// Where the settings file and the work folder go, as an unprivileged user sees the folders.

#include "app/file_locations.h"
#include "tests/common/as_nobody.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

namespace {

struct Locations {
    QString settings;
    QString work;
    bool found = false;
};

// Looks the locations up in a child process with the given environment (empty values are
// unset), as nobody unless the test's own rights are asked for.
Locations LookUp(const QString& programFolder, const QMap<QByteArray, QByteArray>& environment,
                 bool asNobody) {
    const std::optional<std::string> text = RunInChild(
        [&] {
            for (auto it = environment.begin(); it != environment.end(); ++it) {
                if (it.value().isEmpty())
                    unsetenv(it.key().constData());
                else
                    setenv(it.key().constData(), it.value().constData(), 1);
            }
            const std::string folder = programFolder.toStdString();
            return SettingsFilePath(folder) + '\n' + WorkFolderPath(folder);
        },
        asNobody);
    if (!text)
        return {};
    const QList<QByteArray> lines = QByteArray::fromStdString(*text).split('\n');
    return {QString::fromLocal8Bit(lines.value(0)), QString::fromLocal8Bit(lines.value(1)), true};
}

} // namespace

class TestFileLocations : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void locations_data();
    void locations();

private:
    QTemporaryDir FRoot;
};

void TestFileLocations::initTestCase() {
    QVERIFY(FRoot.isValid());
    // nobody must reach the folders below.
    QCOMPARE(chmod(QFile::encodeName(FRoot.path()).constData(), 0755), 0);
}

void TestFileLocations::locations_data() {
    // "rw", "ro", "ro+ini" (a writable settings file there), or "usr": /usr/bin, looked
    // at with the test's own rights, root's in CI
    QTest::addColumn<QString>("folderMode");
    QTest::addColumn<QByteArray>("xdgValue"); // XDG_*_HOME: "" unset, "rel" a relative path
    QTest::addColumn<QByteArray>("override"); // QUORLINK_INI
    QTest::addColumn<QString>("settings");    // expected, relative to the test's folder
    QTest::addColumn<QString>("work");

    QTest::newRow("writable folder: beside the executable")
        << "rw" << QByteArray("xdg") << QByteArray() << "bin/Quorlink.ini"
        << "bin/Serv_tmp";
    QTest::newRow("read-only folder: the XDG folders")
        << "ro" << QByteArray("xdg") << QByteArray() << "xdg/config/quorlink/Quorlink.ini"
        << "xdg/cache/quorlink/Serv_tmp";
    QTest::newRow("read-only folder with a writable settings file there")
        << "ro+ini" << QByteArray("xdg") << QByteArray() << "bin/Quorlink.ini"
        << "xdg/cache/quorlink/Serv_tmp";
    QTest::newRow("XDG variables unset: below the home folder")
        << "ro" << QByteArray() << QByteArray() << "home/.config/quorlink/Quorlink.ini"
        << "home/.cache/quorlink/Serv_tmp";
    QTest::newRow("relative XDG values are ignored")
        << "ro" << QByteArray("rel") << QByteArray() << "home/.config/quorlink/Quorlink.ini"
        << "home/.cache/quorlink/Serv_tmp";
    QTest::newRow("QUORLINK_INI wins")
        << "ro" << QByteArray("xdg") << QByteArray("own.ini") << "own.ini"
        << "xdg/cache/quorlink/Serv_tmp";
    QTest::newRow("the system's program folder, even for root")
        << "usr" << QByteArray("xdg") << QByteArray() << "xdg/config/quorlink/Quorlink.ini"
        << "xdg/cache/quorlink/Serv_tmp";
}

void TestFileLocations::locations() {
    QFETCH(QString, folderMode);
    QFETCH(QByteArray, xdgValue);
    QFETCH(QByteArray, override);
    QFETCH(QString, settings);
    QFETCH(QString, work);

    QTemporaryDir root(FRoot.filePath("case-XXXXXX"));
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    QVERIFY(dir.mkpath("bin") && dir.mkpath("home") && dir.mkpath("xdg"));
    const QByteArray base = QFile::encodeName(root.path());
    QCOMPARE(chmod(base.constData(), 0755), 0);
    for (const char* writable : {"/home", "/xdg"})
        QCOMPARE(chmod((base + writable).constData(), 0777), 0);
    if (folderMode == "ro+ini") {
        QFile ini(dir.filePath("bin/Quorlink.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.close();
        QCOMPARE(chmod((base + "/bin/Quorlink.ini").constData(), 0666), 0);
    }
    QCOMPARE(chmod((base + "/bin").constData(), folderMode == "rw" ? 0777 : 0555), 0);

    const auto xdg = [&](const char* name) -> QByteArray {
        if (xdgValue == "rel")
            return QByteArray("relative/") + name;
        return xdgValue.isEmpty() ? QByteArray() : base + "/xdg/" + name;
    };
    const Locations found =
        LookUp(folderMode == "usr" ? "/usr/bin" : dir.filePath("bin"),
               {{"XDG_CONFIG_HOME", xdg("config")},
                {"XDG_CACHE_HOME", xdg("cache")},
                {"HOME", base + "/home"},
                {"QUORLINK_INI", override.isEmpty() ? QByteArray() : base + '/' + override}},
               folderMode != "usr");
    if (!found.found)
        QSKIP("cannot look up the locations as an unprivileged user");
    QCOMPARE(found.settings, dir.filePath(settings));
    QCOMPARE(found.work, dir.filePath(work));
    // The settings file's folder is there for the first save, the work folder's parent for
    // the work folder to be made in.
    QVERIFY(QFileInfo(QFileInfo(found.settings).path()).isDir());
    QVERIFY(QFileInfo(QFileInfo(found.work).path()).isDir());
}

QTEST_GUILESS_MAIN(TestFileLocations)
#include "tst_file_locations.moc"
