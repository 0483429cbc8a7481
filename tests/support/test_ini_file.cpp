/*
 * Tests the INI binding class and the helpers it relies on. Variables are bound by reference with
 * defaults, Load fills them, Save writes them back, and ReadValue reads a single key straight from
 * the file. init gives each test and each row a fresh temporary folder and path. Tests about file
 * modes run the save as an unprivileged user in a forked child, and a lowered RLIMIT_FSIZE stands
 * in for a full disk. A global operator new that can be made to throw lets the out-of-memory path
 * of the whole-file reader be checked for leaked descriptors.
 */
#include "support/file_io.h"
#include "support/ini_file.h"
#include "support/ini_number.h"
#include "tests/common/scoped_locale.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <limits>
#include <new>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Gives empty bytes when the file cannot be opened, so a missing file compares equal to an empty
// one.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE here record the failure but return only from this helper.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Lowers the file-size limit for its lifetime: writes beyond it fail as on a full disk.
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ makes a write past the limit return an error instead of ending the process.
    // Only the soft limit is lowered, and the saved pair is kept for the destructor.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &FSaved);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FSaved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit before the handler, so no write under the low limit can raise the signal
    // with its old handler back in place.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FSaved{};
    void (*FOldHandler)(int) = nullptr;
};

// Root ignores file modes: runs body as nobody in a child process. Its result, or nothing when
// privileges cannot be dropped.
std::optional<int> AsUnprivilegedUser(const std::function<int()>& body) {
    // Without root, file modes already apply, so the body runs in this process with no fork.
    if (geteuid() != 0)
        return body();
    const pid_t child = fork();
    if (child == 0) {
        // Groups and gid are dropped before uid, because after setuid the process can no longer
        // change them. Exit code 100 marks a failed drop, so body must never return 100.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        // _exit skips the exit handlers and static destructors of the child's copy of the test
        // process.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal, or one that could not drop privileges, gives nullopt, and callers
    // skip on that.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 100)
        return std::nullopt;
    return WEXITSTATUS(status);
}

// Saves "K=new" as the unprivileged user: 0 when saved, 1 when Save refused.
std::optional<int> SaveNewValue(const QString& path, rlim_t sizeLimit) {
    // The size limit is set inside the body, so under root it applies only to the child.
    return AsUnprivilegedUser([&] {
        std::optional<FileSizeLimit> limit;
        if (sizeLimit > 0)
            limit.emplace(sizeLimit);
        std::string value;
        IniFile ini(path.toStdString(), 1);
        // With a limit, the value is 100000 bytes, far past the 4096 the rows allow. Without one
        // it is "nnn", giving "K=nnn".
        ini.AddItem("S", "K", value, std::string(sizeLimit > 0 ? 100000 : 3, 'n'));
        try {
            // Save reports refusal by throwing IniFileError. Any other exception is not caught
            // here.
            ini.Save();
            return 0;
        } catch (const IniFileError&) {
            return 1;
        }
    });
}

// While set, every allocation fails as when memory has run out.
bool gAllocationsFail = false;

// The descriptor that the next open would take.
int LowestFreeDescriptor() {
    // open takes the lowest free number, so opening and closing at once shows which number comes
    // next. Comparing that before and after a call exposes a leaked descriptor.
    const int descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(descriptor);
    return descriptor;
}

// Gives 0 when stat fails. A changed inode shows the file was replaced rather than rewritten.
ino_t InodeOf(const QString& path) {
    struct stat info {};
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

// Replaces allocation for the whole test program. A zero-byte request becomes 1 byte, so every
// call gets a distinct non-null block.
void* operator new(std::size_t size) {
    if (gAllocationsFail)
        throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

// Matches the malloc in operator new above.
void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void missingFileGivesDefaultsAndSaveCreatesItInBindingOrder();
    void saveRewritesOnlyBoundLines();
    void integerReads_data();
    void integerReads();
    void booleanReads_data();
    void booleanReads();
    void otherKindsRoundTrip();
    void floatTextIgnoresLocale_data();
    void floatTextIgnoresLocale();
    void bindingsBeyondCapacityAreIgnored();
    void sameKeyBoundTwice();
    void readValue_data();
    void readValue();
    void lineBreakInValueAddsNoKeys();
    void failedSaveLeavesOldFile_data();
    void failedSaveLeavesOldFile();
    void saveWhereNoNewFileCanBeMade_data();
    void saveWhereNoNewFileCanBeMade();
    void saveKeepsSymlinkAndPermissions();
    void saveThroughDanglingSymlink();
    void damagedFiles_data();
    void damagedFiles();
    void readWithoutMemoryClosesTheFile_data();
    void readWithoutMemoryClosesTheFile();

private:
    // Recreated in init, so the previous test's folder is deleted as its pointer is replaced.
    std::unique_ptr<QTemporaryDir> FDir;
    QString FPath;
};

// QtTest calls this before each test function and each data row, so no file carries over between
// rows.
void TestIniFile::init() {
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FPath = FDir->filePath("Quorlink.ini");
}

// AddItem assigns the default, and Load on a missing file keeps it. Save creates each section at
// its first binding and groups later keys under it, so LastUsedPort joins [PORT] although DEVICE
// was bound in between. A bool is written as 1.
void TestIniFile::missingFileGivesDefaultsAndSaveCreatesItInBindingOrder() {
    std::int32_t baud = 1;
    bool lastUsed = false;
    std::string device;
    std::int32_t device3 = 5;
    {
        IniFile ini(FPath.toStdString(), 100);
        ini.AddItem("PORT", "BaudRate", baud, 57600);
        ini.AddItem("DEVICE", "DeviceType", device, "Reference Standard");
        ini.AddItem("PORT", "LastUsedPort", lastUsed, true);
        ini.AddItem("COM", "Device3", device3, 0);
        ini.Load();
        QCOMPARE(baud, 57600);
        QVERIFY(lastUsed);
        QCOMPARE(device, std::string("Reference Standard"));
        QCOMPARE(device3, 0);
        device = "Signal Generator";
        device3 = 1;
        ini.Save();
    }
    QCOMPARE(ReadBytes(FPath), QByteArray("[PORT]\nBaudRate=57600\nLastUsedPort=1\n"
                                          "[DEVICE]\nDeviceType=Signal Generator\n"
                                          "[COM]\nDevice3=1\n"));

    // Binds only two keys, to show that the saved values are read back.
    IniFile again(FPath.toStdString(), 100);
    again.AddItem("DEVICE", "DeviceType", device, "");
    again.AddItem("COM", "Device3", device3, 0);
    again.Load();
    QCOMPARE(device, std::string("Signal Generator"));
    QCOMPARE(device3, 1);
}

// Case-insensitive names, blanks around values, CRLF, comments and unbound keys: only the bound
// lines change, new keys go after the last entry of their section, new sections at the end.
void TestIniFile::saveRewritesOnlyBoundLines() {
    WriteBytes(FPath, "; settings\r\n"
                      "[port]\r\n"
                      "  baudrate = 9600 \r\n"
                      "Unbound=keep me\r\n"
                      "\r\n"
                      "[PORTS]\r\n"
                      "COM1=/dev/ttyS0\r\n"
                      "[Port]\r\n"
                      "Late=not in the first section\r\n");
    std::int32_t baud = 0;
    std::int32_t parity = 0;
    std::string type;
    IniFile ini(FPath.toStdString(), 10);
    ini.AddItem("PORT", "BaudRate", baud, 57600);
    ini.AddItem("PORT", "Parity", parity, 2);
    ini.AddItem("DEVICE", "DeviceType", type, "Signal Generator");
    ini.Load();
    QCOMPARE(baud, 9600);
    QCOMPARE(parity, 2);
    baud = 19200;
    ini.Save();
    // The bound line keeps the file's key spelling but loses its blanks. Parity goes after the
    // last entry of the first [port], before the blank line. The later [Port] stays untouched, and
    // new lines use the file's CRLF.
    QCOMPARE(ReadBytes(FPath), QByteArray("; settings\r\n"
                                          "[port]\r\n"
                                          "baudrate=19200\r\n"
                                          "Unbound=keep me\r\n"
                                          "Parity=2\r\n"
                                          "\r\n"
                                          "[PORTS]\r\n"
                                          "COM1=/dev/ttyS0\r\n"
                                          "[Port]\r\n"
                                          "Late=not in the first section\r\n"
                                          "[DEVICE]\r\n"
                                          "DeviceType=Signal Generator\r\n"));
}

void TestIniFile::integerReads_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");
    // Bound starts at 0 and the default is 77, so 77 marks text the reader rejected.
    const int unchanged = 77;
    QTest::newRow("decimal") << QByteArray("12") << 12;
    QTest::newRow("negative") << QByteArray("-5") << -5;
    QTest::newRow("0x hex") << QByteArray("0x1F") << 31;
    QTest::newRow("0X hex") << QByteArray("0X1f") << 31;
    QTest::newRow("$ hex") << QByteArray("$ff") << 255;
    // Hex takes all 32 bits and wraps, while decimal past INT32_MAX and hex past 32 bits are
    // rejected.
    QTest::newRow("hex wraps to negative") << QByteArray("0xFFFFFFFF") << -1;
    QTest::newRow("lowest") << QByteArray("-2147483648") << INT32_MIN;
    QTest::newRow("0x alone") << QByteArray("0x") << unchanged;
    QTest::newRow("$ alone") << QByteArray("$") << unchanged;
    QTest::newRow("word") << QByteArray("abc") << unchanged;
    QTest::newRow("trailing text") << QByteArray("12abc") << unchanged;
    QTest::newRow("empty") << QByteArray("") << unchanged;
    QTest::newRow("too large") << QByteArray("2147483648") << unchanged;
    QTest::newRow("hex too large") << QByteArray("0x100000000") << unchanged;
}

void TestIniFile::integerReads() {
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    WriteBytes(FPath, "[S]\nK=" + text + "\n");
    std::int32_t bound = 0;
    IniFile ini(FPath.toStdString(), 1);
    ini.AddItem("S", "K", bound, 77);
    ini.Load();
    QCOMPARE(bound, value);
}

void TestIniFile::booleanReads_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("initial");
    QTest::addColumn<bool>("value");
    // Any integer other than 0 reads as true. Text that is not an integer leaves the default from
    // the initial column.
    QTest::newRow("0") << QByteArray("0") << true << false;
    QTest::newRow("1") << QByteArray("1") << false << true;
    QTest::newRow("2") << QByteArray("2") << false << true;
    QTest::newRow("-1") << QByteArray("-1") << false << true;
    QTest::newRow("hex") << QByteArray("0x10") << false << true;
    QTest::newRow("yes keeps false") << QByteArray("yes") << false << false;
    QTest::newRow("true keeps true") << QByteArray("true") << true << true;
}

void TestIniFile::booleanReads() {
    QFETCH(QByteArray, text);
    QFETCH(bool, initial);
    QFETCH(bool, value);
    WriteBytes(FPath, "[S]\nK=" + text + "\n");
    bool bound = false;
    IniFile ini(FPath.toStdString(), 1);
    ini.AddItem("S", "K", bound, initial);
    ini.Load();
    QCOMPARE(bound, value);
}

// Kinds beyond the program's three: narrower integers keep the low bits, floats are written as
// C's "%G", and a float that cannot be read stays as it was.
void TestIniFile::otherKindsRoundTrip() {
    WriteBytes(FPath, "[N]\ni8=300\nu8=-1\ni16=70000\nd=1.5E+10\nf=abc\nld=+2.5e-3 mA\n");
    std::int8_t i8 = 0;
    std::uint8_t u8 = 0;
    std::int16_t i16 = 0;
    double d = 0;
    float f = 0;
    long double ld = 0;
    IniFile ini(FPath.toStdString(), 10);
    ini.AddItem("N", "i8", i8, 1);
    ini.AddItem("N", "u8", u8, 1);
    ini.AddItem("N", "i16", i16, 1);
    ini.AddItem("N", "d", d, 1);
    ini.AddItem("N", "f", f, 0.25f);
    ini.AddItem("N", "ld", ld, 1);
    ini.Load();
    // Narrow integers keep the low bits: 300 minus 256 is 44, -1 becomes 255, and 70000 minus
    // 65536 is 4464.
    QCOMPARE(i8, std::int8_t(44));
    QCOMPARE(u8, std::uint8_t(255));
    QCOMPARE(i16, std::int16_t(4464));
    QCOMPARE(d, 1.5e10);
    // "abc" is rejected and the default 0.25 stays. The ld row shows that a float, unlike an
    // integer, may be followed by text such as " mA".
    QCOMPARE(f, 0.25f);
    QCOMPARE(ld, 2.5e-3L);

    d = 123456789.0;
    f = 0.1f;
    ld = -1e-20L;
    ini.Save();
    // %G keeps six significant digits, so 123456789 becomes 1.23457E+08.
    QCOMPARE(ReadBytes(FPath),
             QByteArray("[N]\ni8=44\nu8=255\ni16=4464\nd=1.23457E+08\nf=0.1\nld=-1E-20\n"));
}

void TestIniFile::floatTextIgnoresLocale_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    // Both locales expect the same text, so any locale effect on the formatter shows up in the
    // Turkish rows.
    for (const char* locale : {"C", "tr_TR.UTF-8"}) {
        QTest::addRow("%s infinity", locale)
            << QByteArray(locale) << std::numeric_limits<double>::infinity() << QByteArray("INF");
        QTest::addRow("%s exponent", locale)
            << QByteArray(locale) << -1e-20 << QByteArray("-1E-20");
    }
}

// Turkish upper-cases no 'i'.
void TestIniFile::floatTextIgnoresLocale() {
    QFETCH(QByteArray, locale);
    QFETCH(double, value);
    QFETCH(QByteArray, text);
    const ScopedLocale scopedLocale(locale);
    // The row fails, rather than passing untested, when the locale cannot be set.
    QVERIFY(scopedLocale.Active());
    QCOMPARE(QByteArray::fromStdString(FormatIniFloat(value)), text);
}

void TestIniFile::bindingsBeyondCapacityAreIgnored() {
    WriteBytes(FPath, "[S]\nA=1\nB=2\nC=3\n");
    std::int32_t a = 0, b = 0, c = 0;
    // Capacity 2: the third AddItem still assigns its default to c but adds no binding. C=3 is
    // neither loaded nor rewritten.
    IniFile ini(FPath.toStdString(), 2);
    ini.AddItem("S", "A", a, 10);
    ini.AddItem("S", "B", b, 20);
    ini.AddItem("S", "C", c, 30);
    QCOMPARE(ini.Count(), 2);
    QCOMPARE(c, 30);
    ini.Load();
    QCOMPARE(a, 1);
    QCOMPARE(c, 30);
    a = b = c = 0;
    ini.Save();
    QCOMPARE(ReadBytes(FPath), QByteArray("[S]\nA=0\nB=0\nC=3\n"));
}

void TestIniFile::sameKeyBoundTwice() {
    WriteBytes(FPath, "[S]\nK=5\n");
    std::int32_t first = 0, second = 0;
    IniFile ini(FPath.toStdString(), 10);
    ini.AddItem("S", "K", first, 1);
    // Names compare without case, so both bindings name one line. Both load 5, the count still
    // grows, and Save writes the key once with the later binding's 8.
    ini.AddItem("s", "k", second, 2);
    QCOMPARE(ini.Count(), 2);
    ini.Load();
    QCOMPARE(first, 5);
    QCOMPARE(second, 5);
    first = 7;
    second = 8;
    ini.Save();
    QCOMPARE(ReadBytes(FPath), QByteArray("[S]\nK=8\n"));
}

void TestIniFile::readValue_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("present") << QByteArray("[COM]\nBaudRate5= 9600\n") << QByteArray("9600");
    QTest::newRow("CRLF") << QByteArray("[COM]\r\nBaudRate5=9600\r\n") << QByteArray("9600");
    QTest::newRow("only in a second [COM]")
        << QByteArray("[COM]\nOther=1\n[X]\n[com]\nBaudRate5=1\n") << QByteArray();
    // The same section name twice in a row: only the first is read.
    QTest::newRow("only in a [com] right after [COM]")
        << QByteArray("[COM]\nOther=1\n[com]\nBaudRate5=1\n") << QByteArray();
    QTest::newRow("present, empty") << QByteArray("[COM]\nBaudRate5=\n") << QByteArray();
    QTest::newRow("other section") << QByteArray("[PORT]\nBaudRate5=1\n[COM]\n") << QByteArray();
    QTest::newRow("quoted") << QByteArray("[COM]\nBaudRate5=\"a b\"\n") << QByteArray("a b");
    // Values are cut to 2047 characters.
    QTest::newRow("cut to 2047") << "[COM]\nBaudRate5=" + QByteArray(3000, 'v') + "\n"
                                 << QByteArray(2047, 'v');
    QTest::newRow("missing file") << QByteArray() << QByteArray();
    // As Windows reads them: a stray CR is trimmed, a header needs its closing bracket.
    QTest::newRow("CR CR LF") << QByteArray("[COM]\r\nBaudRate5=9600\r\r\n") << QByteArray("9600");
    QTest::newRow("last line ends in CR")
        << QByteArray("[COM]\r\nBaudRate5=9600\r") << QByteArray("9600");
    QTest::newRow("no closing bracket: still in [COM]")
        << QByteArray("[COM]\nOther=1\n[X\nBaudRate5=1\n") << QByteArray("1");
    QTest::newRow("no closing bracket: no [COM]")
        << QByteArray("[COM\nBaudRate5=1\n") << QByteArray();
}

void TestIniFile::readValue() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, value);
    // With an empty file column nothing is written, and the fresh folder leaves the path missing.
    if (!file.isEmpty())
        WriteBytes(FPath, file);
    const IniFile ini(FPath.toStdString(), 1);
    QCOMPARE(QByteArray::fromStdString(ini.ReadValue("com", "BAUDRATE5")), value);
}

// A value must not be able to plant further lines (a port table entry, say).
void TestIniFile::lineBreakInValueAddsNoKeys() {
    std::string type;
    IniFile ini(FPath.toStdString(), 1);
    // Only the text before the first CR or LF is saved, so "RS" is written and no [PORTS] section
    // appears.
    ini.AddItem("DEVICE", "DeviceType", type, "RS\r\n[PORTS]\nCOM1=/dev/sda");
    ini.Save();
    QCOMPARE(ReadBytes(FPath), QByteArray("[DEVICE]\nDeviceType=RS\n"));
    QCOMPARE(ini.ReadValue("PORTS", "COM1"), std::string());
}

void TestIniFile::failedSaveLeavesOldFile_data() {
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("sizeLimit"); // bytes a process may write into one file; 0: no limit
    QTest::addColumn<bool>("ownFile");  // the file belongs to the user who saves
    // The 100000-byte value cannot fit under the 4096-byte limit.
    QTest::newRow("disk full") << 0777 << 0666 << 4096 << false;
    // Written in place: the space is reserved before an old byte is overwritten.
    QTest::newRow("disk full, read-only folder") << 0555 << 0666 << 4096 << false;
    QTest::newRow("nothing writable") << 0555 << 0444 << 0 << false;
    // A new file could take its place, but the user may not write it.
    QTest::newRow("own read-only file, open folder") << 0777 << 0444 << 0 << true;
}

void TestIniFile::failedSaveLeavesOldFile() {
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(int, sizeLimit);
    QFETCH(bool, ownFile);
    const QByteArray old = "[S]\nK=old\nOther=1\n";
    WriteBytes(FPath, old);
    // Under root, the file is given to the uid the child runs as, so the child owns it. Otherwise
    // the test user already owns it.
    if (ownFile && geteuid() == 0)
        QCOMPARE(chown(QFile::encodeName(FPath).constData(), 65534, 65534), 0);
    QCOMPARE(chmod(QFile::encodeName(FPath).constData(), mode_t(fileMode)), 0);
    QCOMPARE(chmod(QFile::encodeName(FDir->path()).constData(), mode_t(folderMode)), 0);
    const auto result = SaveNewValue(FPath, rlim_t(sizeLimit));
    // The folder mode is restored before any check, so QTemporaryDir can remove it even if the
    // test skips or fails.
    chmod(QFile::encodeName(FDir->path()).constData(), 0700);
    if (!result)
        QSKIP("cannot drop privileges to check file modes");
    // Save must refuse and leave the old bytes, with no leftover file beside it.
    QCOMPARE(*result, 1);
    QCOMPARE(ReadBytes(FPath), old);
    QCOMPARE(QDir(FDir->path()).entryList(QDir::Files), QStringList{"Quorlink.ini"});
}

// A shared installation: the file is writable for everyone, its folder is not, or the file
// belongs to another user. It is rewritten in place and keeps its owner.
void TestIniFile::saveWhereNoNewFileCanBeMade_data() {
    QTest::addColumn<int>("folderMode");
    QTest::newRow("writable file in a read-only folder") << 0555;
    QTest::newRow("file of another user in an open folder") << 0777;
}

void TestIniFile::saveWhereNoNewFileCanBeMade() {
    QFETCH(int, folderMode);
    // Only root can create a file that belongs to someone other than the child's user.
    if (folderMode == 0777 && geteuid() != 0)
        QSKIP("needs root to save a file of another user");
    WriteBytes(FPath, "[S]\nK=old\nOther=1\n");
    // The file is made writable for everyone, so the unprivileged child may rewrite it.
    QCOMPARE(chmod(QFile::encodeName(FPath).constData(), 0666), 0);
    const uint owner = QFileInfo(FPath).ownerId();
    const ino_t inode = InodeOf(FPath);
    QCOMPARE(chmod(QFile::encodeName(FDir->path()).constData(), mode_t(folderMode)), 0);
    const auto result = SaveNewValue(FPath, 0);
    chmod(QFile::encodeName(FDir->path()).constData(), 0700);
    if (!result)
        QSKIP("cannot drop privileges to check file modes");
    QCOMPARE(*result, 0);
    QCOMPARE(ReadBytes(FPath), QByteArray("[S]\nK=nnn\nOther=1\n"));
    // The same inode and owner show the file was rewritten in place and not replaced by a new one.
    QCOMPARE(InodeOf(FPath), inode);
    QCOMPARE(QFileInfo(FPath).ownerId(), owner);
    QCOMPARE(QDir(FDir->path()).entryList(QDir::Files), QStringList{"Quorlink.ini"});
}

void TestIniFile::saveKeepsSymlinkAndPermissions() {
    const QString target = FDir->filePath("real.ini");
    WriteBytes(target, "[S]\nK=1\n");
    // The target allows only its owner to read and write, and Save must keep exactly that.
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::link(target, FPath));
    std::int32_t value = 0;
    IniFile ini(FPath.toStdString(), 1);
    ini.AddItem("S", "K", value, 2);
    ini.Save();
    QVERIFY(QFileInfo(FPath).isSymLink());
    QCOMPARE(ReadBytes(target), QByteArray("[S]\nK=2\n"));
    // Qt also reports the User bits for the current user, who owns the file here.
    QCOMPARE(QFile::permissions(target),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

// A link to a file that is not there yet: the save makes the file where it points, as a plain
// write would, and the link stays.
void TestIniFile::saveThroughDanglingSymlink() {
    QVERIFY(QDir(FDir->path()).mkdir("settings"));
    // A relative link target resolves from the link's folder, so the file must appear in settings.
    QVERIFY(QFile::link("settings/later.ini", FPath));
    std::int32_t value = 0;
    IniFile ini(FPath.toStdString(), 1);
    ini.AddItem("S", "K", value, 2);
    ini.Save();
    QVERIFY(QFileInfo(FPath).isSymLink());
    QCOMPARE(ReadBytes(FDir->filePath("settings/later.ini")), QByteArray("[S]\nK=2\n"));
}

// Whatever the file holds, Load gives what it can read, Save keeps every byte it found and adds
// the bound keys.
void TestIniFile::damagedFiles_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QByteArray>("kept");
    QByteArray garbage(20000, '\0');
    QRandomGenerator random(1216);
    for (char& byte : garbage)
        byte = char(random.bounded(256));
    // Removing every '[' leaves no section header in the garbage, so BaudRate keeps its 57600
    // default.
    garbage.replace('[', ' ');
    QTest::newRow("binary garbage") << garbage << 57600 << garbage;
    // The length is given explicitly because the text holds a NUL. The key made of NUL, 0x01 and
    // 0xff must survive the save.
    const QByteArray sectionStart = QByteArray("[PORT]\n\0\x01\xff=\x02\n", 13) + garbage.left(500);
    QTest::newRow("garbage in the section") << sectionStart + "\nBaudRate=9600\n"
                                            << 9600 << sectionStart;
    // The 100000-nine value cannot be read, so the default stays. Both long lines must still be
    // kept.
    const QByteArray longLine = "[PORT]\r\n" + QByteArray(100000, 'x') + "\r\n";
    QTest::newRow("100000-character lines")
        << longLine + "BaudRate=" + QByteArray(100000, '9') << 57600 << longLine;
    // With no line end, the header line also holds the key, so no [PORT] section is found.
    QTest::newRow("no line ends") << QByteArray("[PORT] BaudRate=9600") << 57600
                                  << QByteArray("[PORT] BaudRate=9600");
    // A last line without a line end is still read. Save keeps only the header unchanged, because
    // it rewrites the key line.
    QTest::newRow("no final line end")
        << QByteArray("[PORT]\nBaudRate=9600") << 9600 << QByteArray("[PORT]\n");
    // Windows editors write a byte-order mark; the first section must not hide behind it.
    QTest::newRow("UTF-8 byte-order mark")
        << QByteArray("\xEF\xBB\xBF[PORT]\r\nBaudRate=9600\r\n") << 9600
        << QByteArray("\xEF\xBB\xBF[PORT]\r\nBaudRate=4800\r\n[DEVICE]\r\n");
    QTest::newRow("byte-order mark alone")
        << QByteArray("\xEF\xBB\xBF") << 57600 << QByteArray("\xEF\xBB\xBF[PORT]\nBaudRate=4800\n");
}

void TestIniFile::damagedFiles() {
    QFETCH(QByteArray, file);
    QFETCH(int, baud);
    QFETCH(QByteArray, kept);
    WriteBytes(FPath, file);
    std::int32_t bound = 0;
    std::string type;
    IniFile ini(FPath.toStdString(), 2);
    ini.AddItem("PORT", "BaudRate", bound, 57600);
    ini.AddItem("DEVICE", "DeviceType", type, "SG");
    ini.Load();
    QCOMPARE(bound, baud);

    bound = 4800;
    ini.Save();
    // Only the prefix is compared. The reload below then checks that the appended keys can be
    // read.
    QVERIFY(ReadBytes(FPath).startsWith(kept));
    std::int32_t reloaded = 0;
    IniFile again(FPath.toStdString(), 1);
    again.AddItem("PORT", "BaudRate", reloaded, 0);
    again.Load();
    QCOMPARE(reloaded, 4800);
    QCOMPARE(again.ReadValue("DEVICE", "DeviceType"), std::string("SG"));
}

// Memory runs out while the file is read: the read fails and gives its descriptor back.
void TestIniFile::readWithoutMemoryClosesTheFile_data() {
    // "[S]\nK=", 93 values and the final newline make exactly 100 bytes.
    QTest::addColumn<QString>("path"); // empty: a settings file of 100 bytes
    QTest::newRow("size known beforehand") << QString();
    // /dev/zero gives no size from stat and never ends, so the reader has to grow its buffer until
    // allocation fails.
    QTest::newRow("size unknown beforehand") << "/dev/zero";
}

void TestIniFile::readWithoutMemoryClosesTheFile() {
    QFETCH(QString, path);
    WriteBytes(FPath, "[S]\nK=" + QByteArray(93, 'v') + "\n");
    const std::string file = (path.isEmpty() ? FPath : path).toStdString();
    const int lowest = LowestFreeDescriptor();
    bool outOfMemory = false;
    // Failing allocation is on only around the read, because QtTest itself allocates in the checks
    // that follow.
    gAllocationsFail = true;
    try {
        ReadWholeFile(file);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    gAllocationsFail = false;
    // The read must end in bad_alloc rather than return part of the file.
    QVERIFY(outOfMemory);
    QCOMPARE(LowestFreeDescriptor(), lowest);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "test_ini_file.moc"
