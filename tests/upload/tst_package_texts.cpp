// Read-me texts of any size: the log gets their first megabyte, or their first 20000 lines, and a
// line saying what is left out.

#include "upload/package_unpack.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kMiB = 1024 * 1024;

// "line 000000", filled with dots to `width`, CR LF, and so on.
QByteArray NumberedLines(int count, int width = 11) {
    QByteArray text;
    text.reserve(count * (width + 2));
    for (int i = 0; i < count; ++i)
        text += ("line " + QByteArray::number(i).rightJustified(6, '0')).leftJustified(width, '.') +
                "\r\n";
    return text;
}

struct TextFile {
    QString name;
    QByteArray bytes;
};

// Lines at a few places, counted from the end when negative.
using SomeLines = QMap<int, QString>;

} // namespace

Q_DECLARE_METATYPE(TextFile)

class TestPackageTexts : public QObject {
    Q_OBJECT

private slots:
    void textsAreCut_data();
    void textsAreCut();
};

void TestPackageTexts::textsAreCut_data() {
    QTest::addColumn<QList<TextFile>>("files");
    QTest::addColumn<int>("lines");
    QTest::addColumn<SomeLines>("expected");

    // 10381 lines of 101 bytes are 1048481 bytes; the next one does not fit.
    QTest::newRow("long lines: cut at a megabyte")
        << QList<TextFile>{{"readme.txt", NumberedLines(20000, 99)}} << 10382
        << SomeLines{{0, "line 000000" + QString(88, '.')},
                     {-2, "line 010380" + QString(88, '.')},
                     {-1, "[The rest of readme.txt is left out: 1048481 of its 2020000 bytes are "
                          "shown.]"}};
    QTest::newRow("short lines: cut at 20000 lines")
        << QList<TextFile>{{"readme.txt", NumberedLines(200000)}} << 20001
        << SomeLines{{0, "line 000000"},
                     {-2, "line 019999"},
                     {-1, "[The rest of readme.txt is left out: 260000 of its 2600000 bytes are "
                          "shown.]"}};
    QTest::newRow("exactly a megabyte") << QList<TextFile>{{"readme.txt", QByteArray(kMiB, 'x')}}
                                        << 1 << SomeLines{{0, QString(kMiB, 'x')}};
    // Without a line end the cut falls at the megabyte.
    QTest::newRow("one line of 2 MB")
        << QList<TextFile>{{"readme.txt", QByteArray(2 * kMiB, 'x')}} << 2
        << SomeLines{
               {0, QString(kMiB, 'x')},
               {1,
                "[The rest of readme.txt is left out: 1048576 of its 2097152 bytes are shown.]"}};
    QTest::newRow("texts after the share is used")
        << QList<TextFile>{{"readme.txt", NumberedLines(100000)},
                           {"a.txt", "a"},
                           {"NOTES.TXT", "n"}}
        << 20002
        << SomeLines{{-2, "[The rest of readme.txt is left out: 260000 of its 1300000 bytes are "
                          "shown.]"},
                     {-1, "[2 more text files are left out.]"}};
    // readme2.txt replaces readme.txt, and with it the share readme.txt took.
    QTest::newRow("readme2.txt after a long readme.txt")
        << QList<TextFile>{{"readme.txt", NumberedLines(100000)}, {"readme2.txt", "two"}} << 6
        << SomeLines{{0, "two"}, {1, ""}, {3, "readme2.txt"}, {5, "two"}};
}

void TestPackageTexts::textsAreCut() {
    QFETCH(QList<TextFile>, files);
    QFETCH(int, lines);
    QFETCH(SomeLines, expected);
    QTemporaryDir folder;
    for (const TextFile& file : files) {
        QFile out(folder.filePath(file.name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.bytes);
    }

    const PackageTexts texts = ReadPackageTexts(QFile::encodeName(folder.path()).toStdString());
    QVERIFY(texts.TextShown);
    QVERIFY(texts.DetailsButton);
    QCOMPARE(int(texts.Lines.size()), lines);
    for (auto line = expected.cbegin(); line != expected.cend(); ++line) {
        const int at = line.key() < 0 ? lines + line.key() : line.key();
        QCOMPARE(QString::fromStdString(texts.Lines[std::size_t(at)]), line.value());
    }
}

QTEST_GUILESS_MAIN(TestPackageTexts)
#include "tst_package_texts.moc"
