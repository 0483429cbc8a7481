// Check values, block 0 and the naming of received files.

#include "upload/ymodem/batch_header.h"
#include "upload/ymodem/crc16.h"
#include "upload/ymodem/receive_target.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

// Qt Test cases for the checksum and CRC, writing and parsing block 0, cleaning received names and
// creating unique target files.
class FormatTest : public QObject {
    Q_OBJECT
private slots:
    void checkValues();
    // Qt Test runs each *_data slot first and calls the slot of the same name once per row.
    void batchHeaderLayout_data();
    void batchHeaderLayout();
    void batchHeaderParsing_data();
    void batchHeaderParsing();
    void receivedNameStaysInFolder_data();
    void receivedNameStaysInFolder();
    void existingTargetsGetNumbers();
};

void FormatTest::checkValues() {
    const QByteArray check("123456789");
    const auto* data = reinterpret_cast<const std::uint8_t*>(check.constData());
    // 0x31C3 is the standard CRC-16/XMODEM check value for "123456789".
    QCOMPARE(Crc16Xmodem(data, 9), std::uint16_t(0x31C3));
    // The checksum is the byte sum modulo 256: the digits add to 477 = 0x1DD, so 0xDD.
    QCOMPARE(Checksum8(data, 9),
             std::uint8_t((0x31 + 0x32 + 0x33 + 0x34 + 0x35 + 0x36 + 0x37 + 0x38 + 0x39) & 0xFF));
    // 1024 bytes of 0xFF add to 261120 = 0x3FC00, whose low byte is 0, so the sum must wrap.
    const QByteArray ones(1024, '\xFF');
    QCOMPARE(Checksum8(reinterpret_cast<const std::uint8_t*>(ones.constData()), 1024),
             std::uint8_t(0));
}

void FormatTest::batchHeaderLayout_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("expected"); // the bytes before the zero fill
    // Name, NUL, then the size in decimal: 7 + 1 + 6 = 14 bytes; the literal is split so the
    // digits are not read into the \0 octal escape.
    QTest::newRow("image") << "run.exe" << 300000
                           << QByteArray("run.exe\0"
                                         "300000",
                                         14);
    QTest::newRow("empty file") << "e.bin" << 0
                                << QByteArray("e.bin\0"
                                              "0",
                                              7);
    const QString longName(200, u'n');
    // 121 name bytes, the NUL and five digits take 127 of the 128 bytes: the name gives way and
    // the size stays whole.
    QTest::newRow("name shortened, size kept whole") << longName << 12345
                                                     << QByteArray(121, 'n') + QByteArray("\0"
                                                                                          "12345",
                                                                                          6);
}

void FormatTest::batchHeaderLayout() {
    QFETCH(QString, fileName);
    QFETCH(int, size);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(fileName);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The header's size comes from the file itself, so the file gets exactly size bytes.
    file.write(QByteArray(size, 'x'));
    file.close();

    TVaPacket packet{};
    packet.fill(0xEE); // the area after block 0 stays as it was
    std::fill_n(packet.begin(), 128, 0);
    FillBatchHeader(packet, path);
    const QByteArray block(reinterpret_cast<const char*>(packet.data()), 128);
    QCOMPARE(block.left(expected.size()), expected);
    // Every byte after the expected ones must be zero up to the end of the 128-byte block.
    QCOMPARE(block.mid(expected.size()), QByteArray(128 - expected.size(), '\0'));
    // Byte 128 is the first one past block 0.
    QCOMPARE(packet[128], std::uint8_t(0xEE));
}

void FormatTest::batchHeaderParsing_data() {
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qint64>("size");
    // The largest qint64 stands for an unknown size.
    constexpr qint64 kUnknown = std::numeric_limits<qint64>::max();
    QTest::newRow("name and size") << QByteArray("a.bin\0"
                                                 "1025",
                                                 10)
                                   << QByteArray("a.bin") << qint64(1025);
    // Fields after the size, separated by spaces, are ignored; only the leading digits count.
    QTest::newRow("date and mode after the size") << QByteArray("a.bin\0"
                                                                "77 14712737260 100644",
                                                                27)
                                                  << QByteArray("a.bin") << qint64(77);
    QTest::newRow("no digits") << QByteArray("a.bin\0", 6) << QByteArray("a.bin") << kUnknown;
    // An empty block has an empty name, which marks the end of a batch.
    QTest::newRow("end of batch") << QByteArray() << QByteArray() << kUnknown;
    // 23 nines exceed qint64 (about 9.2e18), so the size counts as unknown instead of wrapping.
    QTest::newRow("too large") << QByteArray("a\0"
                                             "99999999999999999999999",
                                             25)
                               << QByteArray("a") << kUnknown;
}

void FormatTest::batchHeaderParsing() {
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, name);
    QFETCH(qint64, size);
    // Rows give only the leading bytes; the rest of the block is zero-filled as a sender pads it.
    block.resize(128, '\0');
    const TBatchHeader header =
        ParseBatchHeader(reinterpret_cast<const std::uint8_t*>(block.constData()), 128);
    QCOMPARE(header.name, name);
    QCOMPARE(header.size, size);
}

void FormatTest::receivedNameStaysInFolder_data() {
    QTest::addColumn<QByteArray>("announced");
    QTest::addColumn<QString>("stored");
    QTest::newRow("plain") << QByteArray("run.exe") << "run.exe";
    QTest::newRow("folders dropped") << QByteArray("fw/v2/run.exe") << "run.exe";
    // Only the last path component is kept, so the climbing parts are dropped.
    QTest::newRow("climbing out") << QByteArray("../../etc/passwd") << "passwd";
    QTest::newRow("absolute") << QByteArray("/etc/passwd") << "passwd";
    QTest::newRow("windows folders") << QByteArray("C:\\fw\\run.exe") << "run.exe";
    // Names with no usable last part give an empty string: "..", a trailing slash or ".".
    QTest::newRow("parent only") << QByteArray("..") << QString();
    QTest::newRow("folder only") << QByteArray("fw/") << QString();
    QTest::newRow("dot") << QByteArray("a/.") << QString();
}

void FormatTest::receivedNameStaysInFolder() {
    QFETCH(QByteArray, announced);
    QFETCH(QString, stored);
    QCOMPARE(SafeReceivedName(announced), stored);
}

void FormatTest::existingTargetsGetNumbers() {
    QTemporaryDir dir;
    const QDir folder(dir.path());
    QStringList created;
    // Repeated names get -1, -2 before the extension; a leading dot does not start an extension,
    // so .profile becomes .profile-1.
    for (const char* name : {"run.exe", "run.exe", "run.exe", ".profile", ".profile", "README"}) {
        const auto file = CreateUniqueTarget(dir.path(), name);
        QVERIFY(file);
        created << QFileInfo(file->fileName()).fileName();
    }
    QCOMPARE(created, (QStringList{"run.exe", "run-1.exe", "run-2.exe", ".profile", ".profile-1",
                                   "README"}));
    // A dangling link counts as taken: it is never followed.
    QVERIFY(QFile::link(folder.filePath("nowhere/x"), folder.filePath("link.bin")));
    // link.bin already exists as a dangling link, so the next free name is link-1.bin.
    const auto file = CreateUniqueTarget(dir.path(), "link.bin");
    QVERIFY(file);
    QCOMPARE(QFileInfo(file->fileName()).fileName(), QString("link-1.bin"));
    // A missing folder gives no file.
    QVERIFY(!CreateUniqueTarget(folder.filePath("no-such-folder"), "a.bin"));
}

// Generates main with a QCoreApplication; the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(FormatTest)
#include "tst_ymodem_format.moc"
