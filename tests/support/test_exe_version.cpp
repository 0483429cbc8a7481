/*
 * Checks the executable version reader against fixture files and against the running test program.
 * It covers the fixed part of the record (two version words and the flags), keyed strings, the
 * short "Ver." text and the split major, minor and release fields. Each data-driven slot pairs a
 * _data table with a test that fetches its columns. Fixture paths arrive as macros, and the 32-bit
 * ELF rows exist only when that macro is defined. The last two tests cut and scramble a fixture
 * copy in a temporary folder, to check that broken files give no record and no crash.
 */
#include "support/exe_version.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

class TestExeVersion : public QObject {
    Q_OBJECT

private slots:
    void shortVersionFormat_data();
    void shortVersionFormat();
    void fixedPartOfFixtures_data();
    void fixedPartOfFixtures();
    void runningExecutable();
    void strings_data();
    void strings();
    void versionFields_data();
    void versionFields();
    void filesWithoutRecord_data();
    void filesWithoutRecord();
    void truncatedFileNeverReadsPastItsEnd();
    void corruptedHeadersGiveNoCrash();
};

// Rows fix the format rule. Minor and release are padded to two digits, so 5 gives "05". The
// release part appears only when debug is set and release is nonzero. 65535 prints in full.
void TestExeVersion::shortVersionFormat_data() {
    QTest::addColumn<unsigned>("major");
    QTest::addColumn<unsigned>("minor");
    QTest::addColumn<unsigned>("release");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QString>("text");
    QTest::newRow("normal build") << 5u << 5u << 0u << false << "Ver. 5.05";
    QTest::newRow("debug with release") << 5u << 5u << 3u << true << "Ver. 5.05.03";
    QTest::newRow("release hidden without debug") << 5u << 5u << 3u << false << "Ver. 5.05";
    QTest::newRow("debug, release 0") << 5u << 5u << 0u << true << "Ver. 5.05";
    QTest::newRow("two-digit fields") << 12u << 34u << 56u << true << "Ver. 12.34.56";
    QTest::newRow("widest fields")
        << 65535u << 65535u << 65535u << true << "Ver. 65535.65535.65535";
}

void TestExeVersion::shortVersionFormat() {
    QFETCH(unsigned, major);
    QFETCH(unsigned, minor);
    QFETCH(unsigned, release);
    QFETCH(bool, debug);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(FormatShortVersionText(major, minor, release, debug)), text);
}

void TestExeVersion::fixedPartOfFixtures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<quint32>("ms");
    QTest::addColumn<quint32>("ls");
    QTest::addColumn<bool>("debug");
    QTest::newRow("5.5.0.0") << VERSION_FIXTURE_5500 << 0x50005u << 0u << false;
    QTest::newRow("5.5.3.0 debug") << VERSION_FIXTURE_5530_DEBUG << 0x50005u << 0x30000u << true;
    QTest::newRow("5.5.3.0") << VERSION_FIXTURE_5530 << 0x50005u << 0x30000u << false;
#ifdef VERSION_FIXTURE_ELF32
    QTest::newRow("32-bit ELF") << VERSION_FIXTURE_ELF32 << 0x30002u << 0x10000u << true;
#endif
}

void TestExeVersion::fixedPartOfFixtures() {
    QFETCH(QString, path);
    QFETCH(quint32, ms);
    QFETCH(quint32, ls);
    QFETCH(bool, debug);
    const auto fixed = ReadFixedVersionInfo(path.toStdString());
    QVERIFY(fixed);
    QCOMPARE(fixed->FileVersionMS, ms);
    QCOMPARE(fixed->FileVersionLS, ls);
    QCOMPARE(fixed->ProductVersionMS, ms);
    // The debug bit counts only when bit 0 is set in both Flags and FlagsMask.
    QCOMPARE((fixed->Flags & fixed->FlagsMask & 1u) != 0, debug);
}

// This test program carries the record 7.8.9.10 with the debug flag.
void TestExeVersion::runningExecutable() {
    QCOMPARE(ShortVersionText(), std::string("Ver. 7.08.09"));
    const CExeVersion self;
    QCOMPARE(self.FileVersion(), std::string("7.8.9.10"));
    QCOMPARE(self.ProductName(), std::string("MARLOVEX / Quorlink"));
    QCOMPARE(self.LegalCopyright(),
             std::string("Copyright (C) 2026 MARLOVEX. All rights reserved."));
}

void TestExeVersion::strings_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    const QString debug = VERSION_FIXTURE_5530_DEBUG;
    QTest::newRow("file version") << debug << "FileVersion"
                                  << "5.5.3.0";
    QTest::newRow("product name trimmed") << debug << "ProductName"
                                          << "ACME / Tool";
    QTest::newRow("copyright") << debug << "LegalCopyright"
                               << "(C) ACME";
    QTest::newRow("escaped characters") << debug << "Quoted"
                                        << "say \"hi\" \\ $HOME";
    // A value longer than 259 characters comes back cut to exactly 259.
    QTest::newRow("cut to 259") << debug << "Comments" << QString(259, 'x');
    // An absent key gives an empty string, not an error, and the lookup is case-sensitive.
    QTest::newRow("absent key") << debug << "CompanyName"
                                << "";
    QTest::newRow("key is case-sensitive") << debug << "fileversion"
                                           << "";
#ifdef VERSION_FIXTURE_ELF32
    QTest::newRow("32-bit ELF") << VERSION_FIXTURE_ELF32 << "FileVersion"
                                << "3.2.1.0";
#endif
}

void TestExeVersion::strings() {
    QFETCH(QString, path);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const CExeVersion version(path.toStdString());
    QCOMPARE(QString::fromStdString(version.QueryVersionString(key.toStdString())), value);
}

void TestExeVersion::versionFields_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fields");
    QTest::newRow("5.5.3.0") << VERSION_FIXTURE_5530 << "5 5 3";
    // Passing the running program's own path gives the same fields that the default constructor
    // reads.
    QTest::newRow("self") << QCoreApplication::applicationFilePath() << "7 8 9";
#ifdef VERSION_FIXTURE_ELF32
    QTest::newRow("32-bit ELF") << VERSION_FIXTURE_ELF32 << "3 2 1";
#endif
}

void TestExeVersion::versionFields() {
    QFETCH(QString, path);
    QFETCH(QString, fields);
    const CExeVersion version(path.toStdString());
    const auto shown =
        version.MajorVersion() + " " + version.MinorVersion() + " " + version.ReleaseVersion();
    QCOMPARE(QString::fromStdString(shown), fields);
}

void TestExeVersion::filesWithoutRecord_data() {
    QTest::addColumn<QString>("path");
    // Covers an executable without a record, a path that does not exist, a text file and the root
    // folder.
    QTest::newRow("executable without record") << VERSION_FIXTURE_NONE;
    QTest::newRow("missing file") << "/nonexistent/quorlink";
    QTest::newRow("text file") << QFINDTESTDATA("CMakeLists.txt");
    QTest::newRow("folder") << "/";
}

void TestExeVersion::filesWithoutRecord() {
    QFETCH(QString, path);
    const CExeVersion version(path.toStdString());
    // Every such path must give no fixed record and empty strings for every field.
    QVERIFY(!ReadFixedVersionInfo(path.toStdString()));
    QCOMPARE(version.FileVersion(), std::string());
    QCOMPARE(version.ProductName(), std::string());
    QCOMPARE(version.MajorVersion(), std::string());
    QCOMPARE(version.ReleaseVersion(), std::string());
}

// Section headers sit at the end of the file, so every cut loses the record; each must read as
// "no record" without touching bytes beyond the end.
void TestExeVersion::truncatedFileNeverReadsPastItsEnd() {
    QFile original(VERSION_FIXTURE_5530_DEBUG);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    QTemporaryDir dir;
    const QString path = dir.filePath("truncated");
    // Gives about 512 cuts whatever the fixture size: 100000 bytes gives a step of 195. Size 0 is
    // tried, and the full size is not, because the loop stops below it.
    const qsizetype step = qMax<qsizetype>(1, bytes.size() / 512);
    for (qsizetype size = 0; size < bytes.size(); size += step) {
        QFile cut(path);
        QVERIFY(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cut.write(bytes.left(size));
        cut.close();
        // The failure message carries the cut size, so a failing prefix can be reproduced.
        QVERIFY2(!ReadFixedVersionInfo(path.toStdString()), qPrintable(QString::number(size)));
        QCOMPARE(CExeVersion(path.toStdString()).FileVersion(), std::string());
    }
}

// Random bytes written over the ELF and section headers must never crash the reader.
void TestExeVersion::corruptedHeadersGiveNoCrash() {
    QFile original(VERSION_FIXTURE_5530_DEBUG);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    // Reads the 64-bit little-endian value at offset 0x28, which the test uses as the offset of
    // the section table.
    const quint64 sectionTable = qFromLittleEndian<quint64>(bytes.constData() + 0x28);
    // Both random ranges below depend on this offset lying inside the file.
    QVERIFY(sectionTable > 0 && sectionTable < quint64(bytes.size()));
    QTemporaryDir dir;
    const QString path = dir.filePath("corrupted");
    // The fixed seed scrambles the same bytes on every run, so a failure repeats.
    QRandomGenerator random(20261216);
    for (int round = 0; round < 2000; ++round) {
        QByteArray mangled = bytes;
        for (int i = 0; i < 4; ++i) {
            const bool inHeader = random.bounded(2) == 0;
            // Each of the four writes per round lands in the first 64 bytes or between the section
            // table and the end of the file, with equal odds.
            const qsizetype at = inHeader ? random.bounded(64)
                                          : qsizetype(sectionTable) +
                                                random.bounded(bytes.size() - int(sectionTable));
            mangled[at] = char(random.bounded(256));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(mangled);
        file.close();
        // The only check is that reading finishes and the string stays within the 259-character
        // bound.
        QVERIFY(CExeVersion(path.toStdString()).QueryVersionString("Comments").size() <= 259);
    }
}

QTEST_GUILESS_MAIN(TestExeVersion)
#include "test_exe_version.moc"
