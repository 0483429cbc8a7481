// A backup against the simulated instrument: the readout's files, archive and log lines, and the
// Backup Config button of the window around it.

#include "backup/backup_archive.h"
#include "backup_fixture.h"
#include "ui_form_progress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The port the readout opened is closed again.
void CheckPortGivenBack(ReadoutBench& bench) {
    QCOMPARE(bench.Port().Opens, 1);
    QCOMPARE(bench.Port().ClosesSoon, 1);
    QVERIFY(!bench.Port().IsOpen());
}

QStringList LogLines(TForm_Quorlink& window) {
    return window.ui->RichEdit_InfoRS232->toPlainText().split('\n', Qt::SkipEmptyParts);
}

QStringList FolderContents(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Makes a file that not even root may replace; false where the file system cannot.
bool MakeImmutable(const QString& path, bool on) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// An archive of an earlier backup at the path; its bytes.
QByteArray WriteOlderArchive(const QString& path) {
    WriteBackupArchive(QFile::encodeName(path).toStdString(),
                       {{"SG456con.cfg", "; CONFIG.CFG from an earlier backup\r\n"}});
    return ReadAll(path);
}

} // namespace

class TestBackupFlow : public QObject {
    Q_OBJECT

private slots:
    void backupGivesFilesAndArchive_data();
    void backupGivesFilesAndArchive();
    void cancelledReadout_data();
    void cancelledReadout();
    void nothingIsRead_data();
    void nothingIsRead();
    void folderDialogCancelled();
    void fileThatCannotBeReplacedStaysOutOfTheArchive();
    void backupFromTheWindow();
    void archiveThatCannotBeWritten();
    void filesNotWritten_data();
    void filesNotWritten();
    void lineLostDuringReadout_data();
    void lineLostDuringReadout();
    void partialBackupKeepsTheOlderArchive();
};

void TestBackupFlow::backupGivesFilesAndArchive_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QByteArray>("deviceType");
    QTest::addColumn<QString>("versionText");
    QTest::addColumn<double>("version");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("sets");

    QTest::newRow("Reference Standard")
        << QStringList{"--device", "rs"} << QByteArray("Reference Standard") << "9.50" << 9.5
        << "123456" << QStringList{"mode", "Board_PSPA_Atmel", "RangeWordI phase_2_59"} << "RS456"
        << QStringList{"CONFIG", "CALIB", "RANGE"};
    // A serial number that would lead out of the folder stays a file name.
    QTest::newRow("Signal Generator")
        << QStringList{"--device", "sg"} << QByteArray("Signal Generator") << "9.50" << 9.5
        << "SN 12/45" << QStringList{"dipsChnl_1"} << "SG_45" << QStringList{"CONFIG", "CALIB"};
    QTest::newRow("answers in chunks")
        << QStringList{"--device", "rs", "--chunk-answers", "3", "--chunk-gap", "1"}
        << QByteArray("Reference Standard") << "6.20" << 6.2 << "12" << QStringList{} << "RS12"
        << QStringList{"CONFIG", "CALIB", "RANGE"};
}

// Each file holds exactly what the simulator answers for each name (its error text for names it
// lacks); the archive holds exactly these files, Deflate-compressed and without folders.
void TestBackupFlow::backupGivesFilesAndArchive() {
    QFETCH(QStringList, simArgs);
    QFETCH(QByteArray, deviceType);
    QFETCH(QString, versionText);
    QFETCH(double, version);
    QFETCH(QString, serial);
    QFETCH(QStringList, missing);
    QFETCH(QString, prefix);
    QFETCH(QStringList, sets);

    simArgs << "--serial" << serial << "--version" << versionText;
    if (!missing.isEmpty())
        simArgs << "--missing-constants" << missing.join(',');
    ReadoutBench bench(simArgs);
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    // Only names the instrument lacks wait for the watchdog; where every name is answered it keeps
    // its own time, so that a loaded machine's pause inside a chunked answer is no missing answer.
    if (!missing.isEmpty())
        ShortenReadoutWatchDog(this);
    QCOMPARE(bench.Run(RequestFor(deviceType.toStdString(), folder.path(), serial.toStdString(),
                                  version)),
             true);

    const char* suffixes[] = {"con.cfg", "cal.cfg", "ran.cfg"};
    QStringList expectedFiles{prefix + ".zip"};
    DEVICE_FILES plan;
    QVERIFY(
        FillDeviceFiles({deviceType.toStdString(), "", serial.toStdString(), {}, version}, plan));
    const QMap<QString, ZipEntry> zip = ReadZip(folder.filePath(prefix + ".zip"));
    int names = 0;
    for (int s = 0; s < sets.size(); ++s) {
        const QString name = prefix + suffixes[s];
        expectedFiles << name;
        const QByteArray file = ReadAll(folder.filePath(name));
        const QByteArray header = file.left(file.indexOf("\r\n"));
        QVERIFY2(QRegularExpression("^; " + sets[s] + R"(\.CFG ver=2\.0, sn=)" +
                                    QRegularExpression::escape(serial) +
                                    R"( @ \d{4}-[1-9]\d?-[1-9]\d? [12]?\d:[1-5]?\d$)")
                     .match(QString::fromLatin1(header))
                     .hasMatch(),
                 header.constData());
        QCOMPARE(file,
                 ExpectedBackupFile(plan, s, sets[s].toLatin1().constData(), header, missing));
        QCOMPARE(zip.value(name).data, file);
        QCOMPARE(zip.value(name).method, ZIP_CM_DEFLATE);
        names += plan.NameCount[s];
    }
    expectedFiles.sort();
    QCOMPARE(FolderContents(folder.path()), expectedFiles);
    QCOMPARE(zip.size(), sets.size());
    QCOMPARE(bench.ConstantQueries(), names);

    const QString archive = QDir::cleanPath(folder.filePath(prefix + ".zip"));
    QCOMPARE(bench.Log, QStringList({">Configuration files successfully downloaded.<",
                                     ">Zip archive \"" + archive + "\" successfully created.<"}));
    QVERIFY(bench.MessageBoxes.isEmpty());
    CheckPortGivenBack(bench);
}

void TestBackupFlow::cancelledReadout_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "Cancel";
    QTest::newRow("Esc") << "Esc";
    QTest::newRow("close box") << "close";
}

// However the readout ends early, nothing is written and the log says so.
void TestBackupFlow::cancelledReadout() {
    QFETCH(QString, how);
    ReadoutBench bench({"--device", "rs", "--chunk-answers", "2", "--chunk-gap", "20"});
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    WhenModalOpens<TForm_Progress>(this, [how](TForm_Progress& dialog) {
        if (how == "Cancel")
            dialog.ui->BitBtn_Cancel->click();
        else if (how == "Esc")
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
    });
    QCOMPARE(bench.Run(RequestFor("Reference Standard", folder.path(), "123456", 9.5)), false);

    QCOMPARE(bench.Log, QStringList{">Configuration parameters readout aborted by user.<"});
    QCOMPARE(FolderContents(folder.path()), QStringList());
    QVERIFY(bench.ConstantQueries() <= 2);
    QVERIFY(bench.MessageBoxes.isEmpty());
    CheckPortGivenBack(bench);
}

void TestBackupFlow::nothingIsRead_data() {
    QTest::addColumn<QByteArray>("deviceType");
    QTest::addColumn<bool>("lockedFolder");
    QTest::addColumn<bool>("portRefused");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("unknown device type") << QByteArray("Power Supply") << false << false
                                         << QStringList{"Unknown device type"} << QStringList{};
    // Found out before a readout of over an hour, not at its end.
    QTest::newRow("folder that cannot be written")
        << QByteArray("Reference Standard") << true << false
        << QStringList{"No backup file can be written into the folder \"%1\": Operation not "
                       "permitted."}
        << QStringList{};
    // The port says why (another run holds it): the window shows its reason.
    QTest::newRow("port that cannot be opened")
        << QByteArray("Reference Standard") << false << true << QStringList{}
        << QStringList{">Configuration parameters readout aborted: the port could not be opened.<"};
}

void TestBackupFlow::nothingIsRead() {
    QFETCH(QByteArray, deviceType);
    QFETCH(bool, lockedFolder);
    QFETCH(bool, portRefused);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, log);
    ReadoutBench bench({"--device", "rs"});
    QVERIFY(bench.Ready());
    bench.Port().RefuseOpen = portRefused;
    QTemporaryDir folder;
    if (lockedFolder && !MakeImmutable(folder.path(), true))
        QSKIP("no way to make a folder unwritable here");
    const std::optional<bool> complete =
        bench.Run(RequestFor(deviceType.toStdString(), folder.path(), "123456", 9.5));
    if (lockedFolder)
        MakeImmutable(folder.path(), false);

    QCOMPARE(complete, std::optional<bool>(false));
    QStringList shown;
    for (const MessageBoxRequest& box : bench.MessageBoxes) {
        QCOMPARE(box.Icon, QMessageBox::Warning);
        shown << box.Text;
    }
    boxes.replaceInStrings("%1", QDir::cleanPath(folder.path()));
    QCOMPARE(shown, boxes);
    QCOMPARE(bench.Log, log);
    QCOMPARE(bench.ConstantQueries(), 0);
    QCOMPARE(FolderContents(folder.path()), QStringList());
    QCOMPARE(bench.Port().Opens, portRefused ? 1 : 0);
    QVERIFY(!bench.Port().IsOpen());
}

// Nothing happens, and the button is offered again.
void TestBackupFlow::folderDialogCancelled() {
    SimWindow bench({"--device", "rs"});
    QVERIFY(bench.Ready());
    QVERIFY(bench.Identify());
    AnswerFolderDialog(this, QString());
    QVERIFY(bench.Backup());

    QCOMPARE(bench.ConstantQueries(), 0);
    QVERIFY(bench.Fixture().MessageBoxes.isEmpty());
    QVERIFY(bench.Window().ui->RichEdit_InfoRS232->toPlainText().isEmpty());
    QVERIFY(bench.Window().ui->AdvGlowButton_BackupConfig->isEnabled());
}

// An older file that cannot be replaced is reported, named in the log, and left out of the
// archive instead of being packed as if it were this backup's; the archive says it is partial.
void TestBackupFlow::fileThatCannotBeReplacedStaysOutOfTheArchive() {
    ReadoutBench bench({"--device", "rs", "--serial", "123456"});
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    const QString stale = folder.filePath("RS456cal.cfg");
    {
        QFile old(stale);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("; CALIB.CFG from an earlier backup\r\n");
    }
    QFile::setPermissions(stale, QFile::ReadOwner);
    if (QFileInfo(stale).isWritable() && !MakeImmutable(stale, true))
        QSKIP("no way to make a file unwritable here");
    ShortenReadoutWatchDog(this);
    QCOMPARE(bench.Run(RequestFor("Reference Standard", folder.path(), "123456", 9.5)), false);
    MakeImmutable(stale, false);

    QCOMPARE(bench.MessageBoxes.size(), 1);
    QCOMPARE(bench.MessageBoxes[0].Text,
             "The file \"" + QDir::cleanPath(stale) + "\"cannot be created.");
    const QString archive = QDir::cleanPath(folder.filePath("RS456-partial.zip"));
    QCOMPARE(bench.Log,
             QStringList({">Configuration files successfully downloaded.<",
                          ">Not written, so not in the archive: RS456cal.cfg.<",
                          ">Zip archive of the partial backup \"" + archive + "\" created.<"}));
    QCOMPARE(ReadZip(archive).keys(), (QStringList{"RS456con.cfg", "RS456ran.cfg"}));
    QVERIFY(!QFile::exists(folder.filePath("RS456.zip")));
}

// The button reads the identified instrument's constants into the chosen folder, with the
// answers the identification showed; the log says so. The readout closes the port it opened, and
// Device Info Reload identifies the instrument again and closes the port as after any
// identification.
void TestBackupFlow::backupFromTheWindow() {
    SimWindow bench({"--device", "sg", "--serial", "123456", "--version", "0.50"});
    QVERIFY(bench.Ready());
    QVERIFY(bench.Identify());
    QTemporaryDir folder;
    AnswerFolderDialog(this, folder.path());
    ShortenReadoutWatchDog(this);
    QVERIFY(bench.Backup());

    const QString archive = QDir::cleanPath(folder.filePath("SG456.zip"));
    QCOMPARE(LogLines(bench.Window()),
             QStringList({">Configuration files successfully downloaded.<",
                          ">Zip archive \"" + archive + "\" successfully created.<"}));
    QCOMPARE(FolderContents(folder.path()),
             (QStringList{"SG456.zip", "SG456cal.cfg", "SG456con.cfg"}));
    QVERIFY(
        ReadAll(folder.filePath("SG456con.cfg")).startsWith("; CONFIG.CFG ver=2.0, sn=123456 @ "));
    QVERIFY(bench.Window().ui->AdvGlowButton_BackupConfig->isEnabled());
    QTRY_COMPARE(bench.Window().ui->StatusBar1->PanelText(TPanelStatusBar::PortPanel),
                 QStringLiteral(" COM7 closed"));
    QVERIFY(!bench.Window().PortSession().Comm().Active());

    QVERIFY(bench.Identify());
    QCOMPARE(bench.Window().ui->Label_SerNum_1->text(), QStringLiteral("123456"));
    QVERIFY(bench.Fixture().MessageBoxes.isEmpty());
    QCOMPARE(bench.Window().ui->StatusBar1->PanelText(TPanelStatusBar::PortPanel),
             QStringLiteral(" COM7 closed"));
}

// The zip writer's error is shown the standard way, and no success is logged for the archive.
void TestBackupFlow::archiveThatCannotBeWritten() {
    ReadoutBench bench({"--device", "sg", "--serial", "123456", "--version", "0.50"});
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir("SG456.zip"));
    ShortenReadoutWatchDog(this);
    QCOMPARE(bench.Run(RequestFor("Signal Generator", folder.path(), "123456", 0.5)), false);

    QCOMPARE(bench.MessageBoxes.size(), 1);
    QCOMPARE(bench.MessageBoxes[0].Icon, QMessageBox::Critical);
    QVERIFY2(bench.MessageBoxes[0].Text.startsWith("Cannot write the zip archive \"" +
                                                   QDir::cleanPath(folder.filePath("SG456.zip"))),
             qPrintable(bench.MessageBoxes[0].Text));
    QCOMPARE(bench.Log, QStringList{">Configuration files successfully downloaded.<"});
    QVERIFY(QFileInfo(folder.filePath("SG456.zip")).isDir());
}

void TestBackupFlow::filesNotWritten_data() {
    QTest::addColumn<QStringList>("blocked");
    QTest::addColumn<bool>("olderArchive");
    QTest::addColumn<QStringList>("log");

    const QString downloaded = ">Configuration files successfully downloaded.<";
    const QString partial = ">Zip archive of the partial backup \"%partial\" created.<";
    QTest::newRow("no file written")
        << QStringList{"SG456con.cfg", "SG456cal.cfg"} << false
        << QStringList{downloaded,
                       ">Not written, so not in the archive: SG456con.cfg, SG456cal.cfg.<",
                       ">No backup file was written, so there is no zip archive.<"};
    QTest::newRow("no file written, older archive")
        << QStringList{"SG456con.cfg", "SG456cal.cfg"} << true
        << QStringList{downloaded,
                       ">Not written, so not in the archive: SG456con.cfg, SG456cal.cfg.<",
                       ">No backup file was written; the older zip archive \"%archive\" is kept "
                       "as it was.<"};
    QTest::newRow("partial backup")
        << QStringList{"SG456cal.cfg"} << false
        << QStringList{downloaded, ">Not written, so not in the archive: SG456cal.cfg.<", partial};
    QTest::newRow("partial backup beside the older archive")
        << QStringList{"SG456cal.cfg"} << true
        << QStringList{downloaded, ">Not written, so not in the archive: SG456cal.cfg.<", partial,
                       ">The older zip archive \"%archive\" is kept as it was.<"};
}

// Folders in the way of backup files. While the warning for one is open, the CONFIG file, when
// it was written, is replaced on disk: an archive of the files written holds them as they were
// read, and is written as a partial one. An older archive of the same name, the last good
// backup, stays as it was.
void TestBackupFlow::filesNotWritten() {
    QFETCH(QStringList, blocked);
    QFETCH(bool, olderArchive);
    QFETCH(QStringList, log);
    ReadoutBench bench({"--device", "sg", "--serial", "123456", "--version", "0.50"});
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    for (const QString& name : blocked)
        QVERIFY(QDir(folder.path()).mkdir(name));
    const QString archive = QDir::cleanPath(folder.filePath("SG456.zip"));
    const QString partial = QDir::cleanPath(folder.filePath("SG456-partial.zip"));
    const QByteArray older = olderArchive ? WriteOlderArchive(archive) : QByteArray();
    QList<MessageBoxRequest>& boxes = bench.MessageBoxes;
    SetMessageBoxAnswerer([&](const MessageBoxRequest& box) {
        boxes << box;
        QFile file(folder.filePath("SG456con.cfg"));
        if (file.open(QIODevice::WriteOnly))
            file.write("; replaced after it was written\r\n");
        return QMessageBox::Ok;
    });
    ShortenReadoutWatchDog(this);
    QCOMPARE(bench.Run(RequestFor("Signal Generator", folder.path(), "123456", 0.5)), false);

    QStringList warned;
    for (const MessageBoxRequest& box : boxes)
        warned << box.Text;
    QStringList expectedWarnings;
    for (const QString& name : blocked)
        expectedWarnings << "The file \"" + QDir::cleanPath(folder.filePath(name)) +
                                "\"cannot be created.";
    QCOMPARE(warned, expectedWarnings);
    log.replaceInStrings("%archive", archive);
    log.replaceInStrings("%partial", partial);
    QCOMPARE(bench.Log, log);
    QCOMPARE(ReadAll(archive), older);
    if (blocked.contains("SG456con.cfg")) {
        QVERIFY(!QFile::exists(partial));
    } else {
        DEVICE_FILES plan;
        QVERIFY(FillDeviceFiles({"Signal Generator", "", "123456", {}, 0.5}, plan));
        const QMap<QString, ZipEntry> zip = ReadZip(partial);
        QCOMPARE(zip.keys(), QStringList{"SG456con.cfg"});
        const QByteArray read = zip.value("SG456con.cfg").data;
        QCOMPARE(read, ExpectedBackupFile(plan, 0, "CONFIG", read.left(read.indexOf("\r\n")), {}));
    }
    CheckPortGivenBack(bench);
}

void TestBackupFlow::lineLostDuringReadout_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("pullPlug");

    // Three identification commands, "*IDN?", then the tenth constant query (each with "*IDN?"
    // behind it).
    QTest::newRow("instrument hangs up")
        << QStringList{"--device", "rs", "--hangup-after-commands", "23"} << false;
    QTest::newRow("adapter pulled")
        << QStringList{"--device", "rs", "--chunk-answers", "4", "--chunk-gap", "5"} << true;
}

// The instrument goes away in the middle of a readout of over a thousand constants: the readout
// ends at once instead of after a watchdog per name, nothing is written or archived, the log says
// why, and once the instrument is back the next identification works in the same window.
void TestBackupFlow::lineLostDuringReadout() {
    QFETCH(QStringList, simArgs);
    QFETCH(bool, pullPlug);
    SimWindow bench(simArgs);
    QVERIFY(bench.Ready());
    QVERIFY(bench.Identify());
    QTemporaryDir folder;
    AnswerFolderDialog(this, folder.path());
    ShortenReadoutWatchDog(this);
    bool stuck = false;
    WhenModalOpens<TForm_Progress>(this, [&](TForm_Progress& dialog) {
        auto* watch = new QTimer(&dialog);
        QElapsedTimer clock;
        clock.start();
        connect(watch, &QTimer::timeout, &dialog, [&bench, &dialog, &stuck, pullPlug, clock] {
            if (pullPlug && bench.Sim().process().state() == QProcess::Running &&
                bench.ConstantQueries() >= 10)
                bench.Sim().pullPlug();
            // Every name's watchdog in turn would take over an hour.
            if (clock.elapsed() > 15000) {
                stuck = true;
                dialog.close();
            }
        });
        watch->start(10);
    });
    QVERIFY(bench.Backup());

    QVERIFY(!stuck);
    QCOMPARE(LogLines(bench.Window()),
             QStringList{">Configuration parameters readout aborted: the device is not "
                         "connected any more.<"});
    QCOMPARE(FolderContents(folder.path()), QStringList());
    QVERIFY(!bench.Window().PortSession().Comm().Active());
    QVERIFY(!bench.Window().PortSession().IsOpen());
    QCOMPARE(bench.Window().ui->StatusBar1->PanelText(TPanelStatusBar::PortPanel),
             QStringLiteral(" COM7 not available"));

    QVERIFY(bench.Sim().plugIn({"--device", "rs"}));
    QVERIFY(bench.Identify());
    QVERIFY(bench.Fixture().MessageBoxes.isEmpty());
}

// The last two constants get no answer: the backup is partial. The log says how many values are
// "Not Available", the archive of the partial backup goes beside the older one, which is kept
// byte for byte; the next complete backup replaces the older archive and removes the partial one.
void TestBackupFlow::partialBackupKeepsTheOlderArchive() {
    DEVICE_FILES plan;
    QVERIFY(FillDeviceFiles({"Signal Generator", "", "123456", {}, 0.5}, plan));
    const int names = TotalNames(plan);
    // "*IDN?" comes first, then each name's query and "*IDN?".
    const int lastQuery = 1 + 2 * names - 1;
    ReadoutBench bench({"--device", "sg", "--serial", "123456", "--version", "0.50", "--unanswered",
                        QString("%1,%2").arg(lastQuery - 2).arg(lastQuery)});
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    const QString archive = QDir::cleanPath(folder.filePath("SG456.zip"));
    const QString partial = QDir::cleanPath(folder.filePath("SG456-partial.zip"));
    const QByteArray older = WriteOlderArchive(archive);
    const BackupRequest request = RequestFor("Signal Generator", folder.path(), "123456", 0.5);
    ShortenReadoutWatchDog(this, 500);
    QCOMPARE(bench.Run(request), false);

    QCOMPARE(bench.Log,
             QStringList(
                 {">Configuration files successfully downloaded.<",
                  QString(">2 of %1 values are \"Not Available\": no answer came in time, or none "
                          "known to be theirs (an answer more than 1 s after its query cannot "
                          "be placed).<")
                      .arg(names),
                  ">Zip archive of the partial backup \"" + partial + "\" created.<",
                  ">The older zip archive \"" + archive + "\" is kept as it was.<"}));
    QCOMPARE(ReadAll(archive), older);
    QCOMPARE(ReadZip(partial).value("SG456cal.cfg").data.count("Not Available"), 2);
    QCOMPARE(ReadAll(folder.filePath("SG456cal.cfg")).count("Not Available"), 2);

    bench.Log.clear();
    ShortenReadoutWatchDog(this);
    QCOMPARE(bench.Run(request), true);

    QCOMPARE(bench.Log,
             QStringList({">Configuration files successfully downloaded.<",
                          ">Zip archive \"" + archive + "\" successfully created.<",
                          ">The older partial archive \"" + partial + "\" is removed.<"}));
    QVERIFY(!QFile::exists(partial));
    QCOMPARE(ReadZip(archive).value("SG456cal.cfg").data, ReadAll(folder.filePath("SG456cal.cfg")));
    QCOMPARE(ReadAll(folder.filePath("SG456cal.cfg")).count("Not Available"), 0);
}

QTEST_MAIN(TestBackupFlow)
#include "tst_backup_flow.moc"
