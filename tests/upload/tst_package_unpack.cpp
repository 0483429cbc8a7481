// Archives that do not hold what they declare, and archives larger than the free space: the
// extraction fails and leaves nothing behind that could pass for a good package.

#include "tests/common/as_nobody.h"
#include "upload/package_unpack.h"
#include "zip_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The image entry that every archive here holds first, so a failed extraction has a good file to
// remove.
const ZipEntry kImage{"run.exe", "IMAGE QUORLINK-FW-VERSION=9.60"};
// This entry lies in a subfolder, so a failure must also remove the docs folder it creates.
const ZipEntry kNotes{"docs/notes.txt", "Release notes"};

// ZIP signatures of a local file header and of a central directory record, stored little-endian.
constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kCentralHeader = 0x02014b50;

// Where the sizes of an entry stand in its local header and its central directory record.
struct SizeFields {
    // Offsets into the archive bytes: compressed size, uncompressed size, and the start of the
    // data.
    qsizetype compressed;
    qsizetype size;
    qsizetype data; // the entry's bytes; local header only
};

// Scans every offset for either signature followed by the given name. The name length is read at
// 26 (local) or 28 (central), and the name at 30 or 46. Sizes sit at 18 and 22 in a local header,
// and at 20 and 24 in a central record. The data follows the local header's name and extra field,
// e.g. at 0 + 30 + 8 + 0 = 38 for data.bin at offset 0 with no extra field.
QList<SizeFields> FieldsOf(const QByteArray& zip, const QByteArray& name) {
    QList<SizeFields> found;
    const auto word = [&zip](qsizetype at) { return qFromLittleEndian<quint16>(zip.data() + at); };
    for (qsizetype at = 0; at + 46 < zip.size(); ++at) {
        const quint32 signature = qFromLittleEndian<quint32>(zip.data() + at);
        if (signature == kLocalHeader && zip.mid(at + 30, word(at + 26)) == name)
            found.append({at + 18, at + 22, at + 30 + word(at + 26) + word(at + 28)});
        else if (signature == kCentralHeader && zip.mid(at + 46, word(at + 28)) == name)
            found.append({at + 20, at + 24, -1});
    }
    return found;
}

// Writes value as four little-endian bytes at offset at.
void PutWord(QByteArray& zip, qsizetype at, quint32 value) {
    qToLittleEndian(value, zip.data() + at);
}

enum class Fault { StoredHoldsLess, StreamEndsEarly, StreamRunsOn, DamagedData };

// The archive with its entry `name` changed so that it no longer holds what it declares.
QByteArray WithFault(QByteArray zip, const QByteArray& name, Fault fault) {
    // One local header and one central record are expected, and both are changed so the two
    // records still agree.
    const QList<SizeFields> fields = FieldsOf(zip, name);
    if (fields.size() != 2)
        qFatal("entry %s not found twice", name.constData());
    for (const SizeFields& field : fields) {
        const quint32 compressed = qFromLittleEndian<quint32>(zip.data() + field.compressed);
        const quint32 size = qFromLittleEndian<quint32>(zip.data() + field.size);
        switch (fault) {
        case Fault::StoredHoldsLess:
            // The stored entry now claims 4096 more bytes than the archive holds, e.g. 6096 for
            // 2000.
            PutWord(zip, field.compressed, compressed + 4096);
            PutWord(zip, field.size, size + 4096);
            break;
        case Fault::StreamEndsEarly:
            // Doubling the declared size makes the compressed stream end halfway, e.g. 64 KiB of a
            // declared 128 KiB.
            PutWord(zip, field.size, size * 2);
            break;
        case Fault::StreamRunsOn:
            // Only 1024 bytes are declared for a stream that expands to 4 MiB of zeros.
            PutWord(zip, field.size, 1024);
            break;
        case Fault::DamagedData:
            // Only the local header has data. One bit of its eleventh byte flips while every size
            // stays as declared.
            if (field.data >= 0)
                zip[field.data + 10] = char(zip[field.data + 10] ^ 0x20);
            break;
        }
    }
    return zip;
}

// Lists every entry below folder, hidden ones and those in subfolders included, as sorted paths
// relative to it; an empty list means nothing was left.
QStringList Contents(const QString& folder) {
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

// Repeatable bytes that vary with the index, e.g. 0, 7, 14 for the first three.
QByteArray Counted(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

// A private mount namespace, as root or through a user namespace; false where neither is
// allowed.
bool EnterOwnMountNamespace() {
    // Root can unshare mounts directly. / is then made private recursively, so the mounts made
    // later stay inside the new namespace.
    if (geteuid() == 0)
        return unshare(CLONE_NEWNS) == 0 &&
               mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    // Read before unshare, because once in the new user namespace the ids read as unmapped until
    // the maps are written.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    const auto put = [](const char* file, const std::string& text) {
        const int fd = ::open(file, O_WRONLY);
        const bool done = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        if (fd >= 0)
            ::close(fd);
        return done;
    };
    // setgroups must be denied before an unprivileged process may write gid_map. The maps make uid
    // 0 and gid 0 inside stand for the caller's ids.
    return put("/proc/self/setgroups", "deny") &&
           put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") &&
           mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace

class TestPackageUnpack : public QObject {
    Q_OBJECT

private slots:
    void entryNotHoldingItsDeclaredSizeFails_data();
    void entryNotHoldingItsDeclaredSizeFails();
    void archiveLargerThanTheFreeSpaceIsRefused_data();
    void archiveLargerThanTheFreeSpaceIsRefused();
};

void TestPackageUnpack::entryNotHoldingItsDeclaredSizeFails_data() {
    QTest::addColumn<ZipEntry>("entry");
    QTest::addColumn<Fault>("fault");

    // 2000 stored bytes are declared as 6096.
    QTest::newRow("stored entry declares more than it holds")
        << ZipEntry{"data.bin", Counted(2000), false, true} << Fault::StoredHoldsLess;
    QTest::newRow("compressed stream ends before the declared size")
        << ZipEntry{"data.bin", Counted(64 * 1024)} << Fault::StreamEndsEarly;
    // 4 MiB of zeros compress to a small stream, which runs past the 1024 declared bytes.
    QTest::newRow("compressed stream expands past the declared size")
        << ZipEntry{"data.bin", QByteArray(4 * 1024 * 1024, '\0')} << Fault::StreamRunsOn;
    QTest::newRow("damaged data") << ZipEntry{"data.bin", Counted(2000), false, true}
                                  << Fault::DamagedData;
}

// The good entries before the faulty one go again, folders included.
void TestPackageUnpack::entryNotHoldingItsDeclaredSizeFails() {
    QFETCH(ZipEntry, entry);
    QFETCH(Fault, fault);

    // The unchanged archive is unpacked first to prove the entry itself is good, so only the
    // injected fault can make the second extraction fail.
    QTemporaryDir root;
    const QString good = root.filePath("good.zip");
    QVERIFY(WriteZip(good, {kImage, kNotes, entry}));
    QVERIFY(QDir().mkpath(root.filePath("intact")));
    QVERIFY(ExtractArchive(good.toStdString(), root.filePath("intact").toStdString()));
    QFile intact(root.filePath("intact/data.bin"));
    QVERIFY(intact.open(QIODevice::ReadOnly));
    QCOMPARE(intact.readAll(), entry.Content);

    QFile source(good);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString faulty = root.filePath("faulty.zip");
    QFile target(faulty);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write(WithFault(source.readAll(), entry.Name, fault));
    target.close();
    QVERIFY(QDir().mkpath(root.filePath("COM07")));

    std::string why;
    QVERIFY(!ExtractArchive(faulty.toStdString(), root.filePath("COM07").toStdString(), &why));
    // run.exe and docs/notes.txt, written before the faulty entry, are gone along with docs.
    QCOMPARE(Contents(root.filePath("COM07")), QStringList());
    // The entry and what is wrong with it, for the run's summary.
    QVERIFY2(
        QString::fromStdString(why).startsWith("the entry \"data.bin\" cannot be unpacked: it "),
        why.c_str());
}

void TestPackageUnpack::archiveLargerThanTheFreeSpaceIsRefused_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("fits");

    // The file system below holds 256 KiB.
    QTest::newRow("fits") << 64 * 1024 << true;
    QTest::newRow("larger than the free space") << 1024 * 1024 << false;
}

// On a small file system of its own, in a child process: refused before anything is written.
void TestPackageUnpack::archiveLargerThanTheFreeSpaceIsRefused() {
    QFETCH(int, size);
    QFETCH(bool, fits);

    QTemporaryDir root;
    const QString package = root.filePath("rs_fw.zip");
    // Zeros compress well, so the archive itself is small; what counts is the unpacked size
    // against the 256 KiB, e.g. 1 MiB of zeros.
    QVERIFY(WriteZip(package, {kImage, {"zeros.bin", QByteArray(size, '\0')}}));
    const std::string folder = QFile::encodeName(root.filePath("small")).toStdString();
    QVERIFY(QDir().mkpath(root.filePath("small")));

    // The mounts happen in the child, so the test process keeps its own.
    const std::optional<std::string> result = RunInChild(
        [&]() -> std::string {
            // A 256 KiB tmpfs over small gives the extraction a file system with little free
            // space.
            if (!EnterOwnMountNamespace() ||
                mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0)
                return "no file system of its own";
            const std::string unpackFolder = folder + "/COM07";
            ::mkdir(unpackFolder.c_str(), 0755);
            const bool extracted = ExtractArchive(package.toStdString(), unpackFolder);
            const QStringList left = Contents(QString::fromStdString(unpackFolder));
            // Reports the outcome and what was left, e.g. "extracted: run.exe,zeros.bin"; a
            // refusal leaves nothing after the colon.
            return (extracted ? "extracted: " : "refused: ") + left.join(',').toStdString();
        },
        false);
    QVERIFY(result);
    // Where namespaces are not allowed, the row is skipped rather than failed.
    if (*result == "no file system of its own")
        QSKIP("no mount namespace here");
    QCOMPARE(QString::fromStdString(*result),
             fits ? QStringLiteral("extracted: run.exe,zeros.bin") : QStringLiteral("refused: "));
}

QTEST_GUILESS_MAIN(TestPackageUnpack)
#include "tst_package_unpack.moc"
