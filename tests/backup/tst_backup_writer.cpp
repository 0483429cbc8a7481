/*
 * Exercises the writer that turns a DEVICE_FILES plan and its values into backup files, and the
 * zip archive writer. Helpers build a single-set plan whose values are "=" plus each name, so
 * every value line in the output can be matched to its name. layout compares whole files against
 * expected line lists. The other tests check that failures are reported through the warning
 * callback and marked false in the returned WrittenSets, that planted non-regular files stay
 * untouched, and that older files are replaced rather than rewritten in place.
 */
#include "backup/backup_archive.h"
#include "backup/backup_writer.h"
#include "backup/constant_names.h"
#include "tests/common/as_nobody.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <future>

namespace {

using Lines = QList<QByteArray>;

// Each name's value is "=" and the name, so that every value line shows whose it is.
std::vector<std::string> ValuesOf(const std::vector<std::string>& names) {
    std::vector<std::string> values;
    for (const std::string& name : names)
        values.push_back("=" + name);
    return values;
}

// Converts test-data rows into the name-list type that DEVICE_FILES holds.
std::vector<std::string> Names(const Lines& names) {
    std::vector<std::string> list;
    for (const QByteArray& name : names)
        list.push_back(name.toStdString());
    return list;
}

// Builds a plan with one set at the given path and a fixed header; the other sets keep their
// defaults, so a write reports only set 0 as written.
DEVICE_FILES OneSet(const std::string& path, const std::vector<std::string>& names) {
    DEVICE_FILES files;
    files.SetCount = 1;
    files.FilePath[0] = path;
    files.HeaderText[0] = "; CONFIG.CFG ver=2.0, sn=123456 @ 2022-3-7 9:5";
    files.NameList[0] = names;
    files.NameCount[0] = static_cast<int>(names.size());
    return files;
}

// Returns "(missing)" when the file cannot be opened, so in comparisons a missing file differs
// from an empty one.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Every line, the last one included, ends in CR LF, as in the files the writer produces.
QByteArray Joined(const Lines& lines) {
    QByteArray text;
    for (const QByteArray& line : lines)
        text += line + "\r\n";
    return text;
}

} // namespace

class TestBackupWriter : public QObject {
    Q_OBJECT

private slots:
    void swapSeparator_data();
    void swapSeparator();
    void layout_data();
    void layout();
    void rangeFile();
    void filesThatCannotBeWritten();
    void folderThatCannotBeWritten_data();
    void folderThatCannotBeWritten();
    void notARegularFile_data();
    void notARegularFile();
    void olderFilesAreReplacedWhole();

private:
    // Created with the test object and removed with it. layout, rangeFile and
    // filesThatCannotBeWritten all write into it.
    QTemporaryDir dir_;
};

void TestBackupWriter::swapSeparator_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<char>("c");
    QTest::addColumn<char>("replacement");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<bool>("replaced");
    // Each c followed by a non-digit becomes the replacement, up to the first c followed by a
    // digit. In "FFTADS_PeakConst_0" the first underscore becomes '^' and the one before "0"
    // stays.
    QTest::newRow("base underscore") << QByteArray("FFTADS_PeakConst_0") << '_' << '^'
                                     << QByteArray("FFTADS^PeakConst_0") << true;
    QTest::newRow("all before letters")
        << QByteArray("Board_PSPA_Atmel") << '_' << '^' << QByteArray("Board^PSPA^Atmel") << true;
    // Here the first underscore already starts an index, so nothing changes and the result is
    // false.
    QTest::newRow("index only") << QByteArray("ppInit_7_1") << '_' << '^'
                                << QByteArray("ppInit_7_1") << false;
    // Only up to the first separator that starts an index.
    QTest::newRow("stops at first index")
        << QByteArray("a_1_b") << '_' << '^' << QByteArray("a_1_b") << false;
    // A separator at the end has nothing after it, so it stays.
    QTest::newRow("last character")
        << QByteArray("mode_") << '_' << '^' << QByteArray("mode_") << false;
    QTest::newRow("turned back") << QByteArray("FFTADS^PeakConst") << '^' << '_'
                                 << QByteArray("FFTADS_PeakConst") << true;
    // Replacing a character by itself counts as no change.
    QTest::newRow("same character")
        << QByteArray("a_b") << '_' << '_' << QByteArray("a_b") << false;
}

void TestBackupWriter::swapSeparator() {
    QFETCH(QByteArray, text);
    QFETCH(char, c);
    QFETCH(char, replacement);
    QFETCH(QByteArray, result);
    QFETCH(bool, replaced);
    std::string value = text.toStdString();
    QCOMPARE(SwapSeparator(value, c, replacement), replaced);
    QCOMPARE(QByteArray::fromStdString(value), result);
}

void TestBackupWriter::layout_data() {
    QTest::addColumn<Lines>("names");
    QTest::addColumn<Lines>("body"); // the lines after the header

    // Builds the 16 names ppInit_0_0 to ppInit_7_1. The expected body gets the base "ppInit", then
    // each row's two values, with an empty line after each of the eight rows.
    Lines ppInit;
    Lines ppInitLines{"ppInit"};
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 2; ++column) {
            ppInit << QByteArray("ppInit_%1_%2")
                          .replace("%1", QByteArray::number(row))
                          .replace("%2", QByteArray::number(column));
            ppInitLines << "=" + ppInit.back();
        }
        ppInitLines << "";
    }
    // Each entry is its base name, then one value line per name. A one-dimensional array gets one
    // empty line after its values. A two-dimensional array gets one after each row plus one more
    // after the array, as ppInit does here.
    QTest::newRow("stretch of the RS CONFIG set")
        << Lines{"dos contact SI mode",
                 "dos contact SI state_0",
                 "dos contact SI state_1",
                 "dos contact SI time_0",
                 "dos contact SI time_1",
                 "ppAdr",
                 "ppData"} +
               ppInit + Lines{"talkOnly enable"}
        << Lines{"dos contact SI mode",
                 "=dos contact SI mode",
                 "",
                 "dos contact SI state",
                 "=dos contact SI state_0",
                 "=dos contact SI state_1",
                 "",
                 "dos contact SI time",
                 "=dos contact SI time_0",
                 "=dos contact SI time_1",
                 "",
                 "ppAdr",
                 "=ppAdr",
                 "",
                 "ppData",
                 "=ppData",
                 ""} +
               ppInitLines + Lines{"", "talkOnly enable", "=talkOnly enable", "", "", "", ""};
    // Only the underscore before a trailing index splits a name, so "FFTADS_PeakConst_0" has base
    // "FFTADS_PeakConst". "Board_PSPA_Atmel" has no numeric part and is a scalar under its full
    // name.
    QTest::newRow("underscores of bases kept")
        << Lines{"FFTADS_PeakConst_0", "FFTADS_PeakConst_1", "FFTADS_PeakConst_2",
                 "Board_PSPA_Atmel", "Fref_Enabled"}
        << Lines{"FFTADS_PeakConst",
                 "=FFTADS_PeakConst_0",
                 "=FFTADS_PeakConst_1",
                 "=FFTADS_PeakConst_2",
                 "",
                 "Board_PSPA_Atmel",
                 "=Board_PSPA_Atmel",
                 "",
                 "Fref_Enabled",
                 "=Fref_Enabled",
                 "",
                 "",
                 "",
                 ""};
    // Extra empty lines close the file. A scalar ends with its own empty line plus three more, and
    // an array ends with three in all after its last value.
    QTest::newRow("scalar last: four empty lines")
        << Lines{"a_0", "mode"} << Lines{"a", "=a_0", "", "mode", "=mode", "", "", "", ""};
    QTest::newRow("array last: three empty lines")
        << Lines{"mode", "a_0", "a_1"}
        << Lines{"mode", "=mode", "", "a", "=a_0", "=a_1", "", "", ""};
    QTest::newRow("two-dimensional array last")
        << Lines{"w_0_0", "w_0_1", "w_1_0"}
        << Lines{"w", "=w_0_0", "=w_0_1", "", "=w_1_0", "", "", ""};
    QTest::newRow("arrays side by side")
        << Lines{"u_0", "i_0", "w_0_0", "v_0_0"}
        << Lines{"u", "=u_0", "",  "i",      "=i_0", "", "w", "=w_0_0",
                 "",  "",     "v", "=v_0_0", "",     "", ""};
    // A name with more than two indexes is reported in the file by its base and ends the entries,
    // so "later" is not written. Three empty lines still follow the error line.
    QTest::newRow("four parts end the entries")
        << Lines{"mode", "x_1_2_3", "later"}
        << Lines{"mode", "=mode", "", "Param error. Non-standard parameter \"x\"", "", "", ""};
    // The array "a" is closed with its usual empty line before the error for the empty base.
    QTest::newRow("an empty name ends an array and the entries")
        << Lines{"a_0", "", "later"}
        << Lines{"a", "=a_0", "", "Param error. Non-standard parameter \"\"", "", "", ""};
    QTest::newRow("a name of separators only ends the entries")
        << Lines{"mode", "_", "later"}
        << Lines{"mode", "=mode", "", "Param error. Non-standard parameter \"_\"", "", "", ""};
}

// The file byte for byte; an older, longer file of the same name is replaced.
void TestBackupWriter::layout() {
    QFETCH(Lines, names);
    QFETCH(Lines, body);
    // The existing 10000-byte file is longer than any expected file here, so leftover 'x' bytes
    // would show if it were overwritten without truncation.
    const QString path = dir_.filePath("RS456con.cfg");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(10000, 'x'));
    }
    const DEVICE_FILES files = OneSet(QFile::encodeName(path).toStdString(), Names(names));
    const BackupValues values{ValuesOf(files.NameList[0])};
    QStringList warnings;
    const BackupFiles written = WriteBackupFiles(
        files, values, [&](const std::string& m) { warnings << QString::fromStdString(m); });
    QCOMPARE(warnings, QStringList());
    QVERIFY(written.written[0]);
    QCOMPARE(ReadFile(path), Joined(Lines{QByteArray::fromStdString(files.HeaderText[0])} + body));
    // The returned text matches the file on disk byte for byte, header included.
    QCOMPARE(QByteArray::fromStdString(written.text[0]), ReadFile(path));
}

// Six arrays of 3 rows of 60: the header, 5 × (1 + 3 × 61 + 1) line ends, the last array without
// its closing empty lines (1 + 3 × 60 + 2), and the three at the end.
void TestBackupWriter::rangeFile() {
    // FillRangeNames fills RANGE_NAMES before SelectNames picks from it. The selected names form
    // six arrays of 3 rows by 60.
    FillRangeNames();
    const QString path = dir_.filePath("RS456ran.cfg");
    const DEVICE_FILES files =
        OneSet(QFile::encodeName(path).toStdString(),
               SelectNames(RANGE_NAMES.data(), RANGE_NAME_COUNT, 9.5, VersionRule::MinOnly));
    WriteBackupFiles(files, BackupValues{ValuesOf(files.NameList[0])}, [](const std::string&) {});
    const QByteArray text = ReadFile(path);
    QCOMPARE(text.count("\r\n"), 1112);
    // Equal counts of LF and CR LF show that every line ends in CR LF.
    QCOMPARE(text.count('\n'), 1112);
    const Lines lines = text.split('\n');
    QCOMPARE(lines[1], QByteArray("RangeWordU value\r"));
    QCOMPARE(lines[2], QByteArray("=RangeWordU value_0_0\r"));
    QCOMPARE(lines[62], QByteArray("\r")); // end of row 0
    QCOMPARE(lines[63], QByteArray("=RangeWordU value_1_0\r"));
    QCOMPARE(lines[185], QByteArray("\r")); // end of the array
    QCOMPARE(lines[186], QByteArray("RangeWordU amplitude\r"));
    QVERIFY(text.endsWith("=RangeWordI phase_2_59\r\n\r\n\r\n\r\n"));
}

// A file that cannot be created is reported and not counted as written; the other sets are
// still written, and sets beyond SetCount are not touched.
void TestBackupWriter::filesThatCannotBeWritten() {
    DEVICE_FILES files;
    // Three sets are filled, but SetCount drops to 2 before writing, so the third path must stay
    // untouched.
    files.SetCount = 3;
    const std::string missingFolder = QFile::encodeName(dir_.filePath("gone/a.cfg")).toStdString();
    const std::string good = QFile::encodeName(dir_.filePath("b.cfg")).toStdString();
    const std::string unused = QFile::encodeName(dir_.filePath("unused.cfg")).toStdString();
    files.FilePath = {missingFolder, good, unused};
    for (int s = 0; s < 3; ++s) {
        files.NameList[s] = std::vector<std::string>(300, "long constant name with a value");
        files.NameCount[s] = 300;
    }
    const BackupValues values{ValuesOf(files.NameList[0]), ValuesOf(files.NameList[1]),
                              ValuesOf(files.NameList[2])};
    QStringList warnings;
    const auto warn = [&](const std::string& m) { warnings << QString::fromStdString(m); };
    files.SetCount = 2;
    QCOMPARE(WriteBackupFiles(files, values, warn).written, (WrittenSets{false, true, false}));
    // The warning quotes the path exactly as it was given in FilePath.
    QCOMPARE(warnings, QStringList{QString::fromStdString("The file \"" + missingFolder +
                                                          "\"cannot be created.")});
    QVERIFY(QFile::exists(QString::fromStdString(good)));

    // Both sets now name the same file, which is written twice in one call without a warning.
    files.FilePath[0] = good;
    warnings.clear();
    QCOMPARE(WriteBackupFiles(files, values, warn).written, (WrittenSets{true, true, false}));
    QCOMPARE(warnings, QStringList());
    QVERIFY(!QFile::exists(QString::fromStdString(unused)));
}

void TestBackupWriter::folderThatCannotBeWritten_data() {
    QTest::addColumn<QString>("how");

    QTest::newRow("read-only folder") << "read-only";
    QTest::newRow("folder below a regular file") << "below a file";
    // A file-size limit stands for the disk that fills up during the write.
    QTest::newRow("disk full midway") << "full";
}

// Whatever keeps the backup out of its folder: each file is reported and counted as not
// written, the archive fails, and nothing is left in the folder that could pass for a backup.
void TestBackupWriter::folderThatCannotBeWritten() {
    QFETCH(QString, how);

    QTemporaryDir root;
    // Other users get search permission on the root, and the read-only folder keeps read and
    // search for them. This lets a process of another user still reach the folder.
    QFile::setPermissions(root.path(), QFile::permissions(root.path()) | QFile::ExeOther);
    QString folder = root.filePath("backup");
    QVERIFY(QDir().mkpath(folder));
    if (how == "read-only") {
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));
    } else if (how == "below a file") {
        QFile file(root.filePath("file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The path now runs through a regular file, so no folder or file can be created there. The
        // backup folder made above is no longer used.
        folder = file.fileName() + "/backup";
    }
    // Too much for the file-size limit even compressed.
    QByteArray noise(64 * 1024, '\0');
    // A fixed seed fills the 64 KiB with random 32-bit words, 16384 of them. Random data hardly
    // shrinks when compressed, so the archive stays above the 4096-byte limit.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);

    DEVICE_FILES files;
    files.SetCount = 2;
    BackupValues values;
    for (int s = 0; s < 2; ++s) {
        files.FilePath[s] =
            QFile::encodeName(folder).toStdString() + (s ? "/RS456cal.cfg" : "/RS456con.cfg");
        files.NameList[s] = std::vector<std::string>(300, "long constant name with a value");
        files.NameCount[s] = 300;
        values[s] = ValuesOf(files.NameList[s]);
    }
    // The lambda reports its outcome as one string, so a single comparison covers the written
    // sets, the warning count, the archive result and the folder contents.
    const std::optional<std::string> result = RunInChild(
        [&]() -> std::string {
            if (how == "full") {
                // With SIGXFSZ ignored, a write past the size limit fails with an error the
                // writers must handle, rather than ending the process.
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = 4096;
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            int warnings = 0;
            const WrittenSets written =
                WriteBackupFiles(files, values, [&](const std::string&) { ++warnings; }).written;
            std::string archive = "written";
            try {
                WriteBackupArchive(QFile::encodeName(folder + "/RS456.zip").toStdString(),
                                   {{"earlier.cfg", noise.toStdString()}});
            } catch (const EBackupArchiveError&) {
                archive = "failed";
            }
            // Hidden entries are listed too, so a leftover temporary file with a leading dot would
            // appear.
            const QStringList left =
                QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            return "written " + std::to_string(written[0]) + std::to_string(written[1]) +
                   ", warnings " + std::to_string(warnings) + ", archive " + archive +
                   ", left: " + left.join(',').toStdString();
        },
        how == "read-only");
    QVERIFY(result);
    // An empty list after "left: " means the folder holds no file at all, whether partial or
    // temporary.
    QCOMPARE(QString::fromStdString(*result),
             QStringLiteral("written 00, warnings 2, archive failed, left: "));
}

void TestBackupWriter::notARegularFile_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("link to a file") << "link to a file";
    QTest::newRow("link to nothing") << "link to nothing";
    QTest::newRow("FIFO without a reader") << "fifo";
    QTest::newRow("FIFO with a reader") << "fifo with reader";
    QTest::newRow("folder") << "folder";
    QTest::newRow("device") << "device";
}

// Something planted where a backup file goes: it is a file that cannot be created, the writer
// neither waits nor writes into it or through it, and it stays as it was.
void TestBackupWriter::notARegularFile() {
    QFETCH(QString, what);
    QTemporaryDir dir;
    // Planted links point here. In the "link to nothing" case this file is never created.
    const QString target = dir.filePath("elsewhere");
    QString path = dir.filePath("RS456con.cfg");
    if (what == "link to a file") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("someone else's file");
    }
    if (what.startsWith("link"))
        QVERIFY(QFile::link(target, path));
    if (what.startsWith("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
    if (what == "folder")
        QVERIFY(QDir(dir.path()).mkdir("RS456con.cfg"));
    if (what == "device")
        path = "/dev/null";
    // Opening the FIFO's read end first, without blocking, gives it a reader, so an open for
    // writing would not wait.
    const int reader = what == "fifo with reader"
                           ? ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK)
                           : -1;
    const DEVICE_FILES files = OneSet(QFile::encodeName(path).toStdString(), {"mode"});
    QStringList warnings;
    // The write runs on another thread, so a writer blocked while opening a FIFO cannot hang the
    // test.
    auto writing = std::async(std::launch::async, [&] {
        return WriteBackupFiles(
                   files, BackupValues{ValuesOf(files.NameList[0])},
                   [&](const std::string& m) { warnings << QString::fromStdString(m); })
            .written;
    });
    // A writer that waits for a reader is let go by one, which then sees what it wrote.
    QByteArray leaked;
    if (writing.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        // Opened without blocking. A writer waiting in open is released, and the loop below
        // collects whatever it then wrote.
        const int late = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        writing.wait();
        char buffer[4096];
        // A non-blocking read ends the loop at end of file (0), or with -1 when nothing is
        // buffered while a writer still holds the FIFO open.
        for (ssize_t n; (n = ::read(late, buffer, sizeof buffer)) > 0;)
            leaked.append(buffer, n);
        ::close(late);
    }
    const WrittenSets written = writing.get();
    // Data sent to the early reader is still buffered in the FIFO and is read here.
    if (reader >= 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
            leaked.append(buffer, n);
        ::close(reader);
    }

    QCOMPARE(leaked, QByteArray());
    QCOMPARE(written, (WrittenSets{false, false, false}));
    QCOMPARE(warnings, QStringList{"The file \"" + path + "\"cannot be created."});
    // Links must still point at target, and nothing may have gone through them: the file keeps its
    // text, and the dangling link's target is still absent.
    if (what.startsWith("link")) {
        QCOMPARE(QFileInfo(path).symLinkTarget(), target);
        QCOMPARE(ReadFile(target), what == "link to a file" ? QByteArray("someone else's file")
                                                            : QByteArray("(missing)"));
    }
    if (what == "folder")
        QVERIFY(QFileInfo(path).isDir());
}

// An older backup file and archive are replaced by new files renamed over them, never emptied
// and written in place: a second name of the older files still reads them whole, and no
// temporary file is left beside them.
void TestBackupWriter::olderFilesAreReplacedWhole() {
    QTemporaryDir dir;
    const QString file = dir.filePath("RS456con.cfg");
    const QString archive = dir.filePath("RS456.zip");
    for (const QString& path : {file, archive}) {
        QFile older(path);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older backup");
        older.close();
        // A hard link gives the older content a second name. An in-place rewrite would change what
        // that name reads, while a new file renamed over the path leaves it alone.
        QCOMPARE(::link(QFile::encodeName(path).constData(),
                        QFile::encodeName(path + ".older").constData()),
                 0);
    }
    const DEVICE_FILES files = OneSet(QFile::encodeName(file).toStdString(), {"mode"});
    const BackupValues values{ValuesOf(files.NameList[0])};
    // With SetCount at 1, only set 0 counts as written.
    QCOMPARE(WriteBackupFiles(files, values, [](const std::string&) {}).written,
             (WrittenSets{true, false, false}));
    WriteBackupArchive(QFile::encodeName(archive).toStdString(), {{"RS456con.cfg", "new"}});

    for (const QString& path : {file, archive})
        QCOMPARE(ReadFile(path + ".older"), QByteArray("older backup"));
    QCOMPARE(ReadFile(file), QByteArray::fromStdString(BackupFileText(files, 0, values[0])));
    // "PK" starts a zip file's local header, so the archive now holds zip data instead of the
    // older text.
    QVERIFY(ReadFile(archive).startsWith("PK"));
    // The exact listing shows that no temporary file was left beside the new files.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
             (QStringList{"RS456.zip", "RS456.zip.older", "RS456con.cfg", "RS456con.cfg.older"}));
}

QTEST_GUILESS_MAIN(TestBackupWriter)
#include "tst_backup_writer.moc"
