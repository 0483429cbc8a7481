/*
 * Checks TakeLine and Tokenize with Qt's data-driven tests. Each _data slot fills a table of rows,
 * and its partner slot runs once per row, reading the columns with QFETCH. TakeLine should return
 * what comes before the first CR LF and leave its string empty, whatever followed; a lone CR or LF
 * does not end a line. Tokenize gets a list that already holds one element, and only what it
 * appends after that element is compared.
 */
#include "support/text_routines.h"

#include <QtTest>

class TestTextRoutines : public QObject {
    Q_OBJECT

private slots:
    void takeLine_data();
    void takeLine();
    void tokenize_data();
    void tokenize();
};

void TestTextRoutines::takeLine_data() {
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("line and rest") << QByteArray("abc\r\ndef") << QByteArray("abc");
    QTest::newRow("starts with line end") << QByteArray("\r\nabc") << QByteArray("");
    QTest::newRow("no line end") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("lone CR") << QByteArray("abc\r") << QByteArray("abc\r");
    QTest::newRow("lone LF") << QByteArray("abc\ndef") << QByteArray("abc\ndef");
    QTest::newRow("first of two lines") << QByteArray("a\r\nb\r\n") << QByteArray("a");
    // The length argument keeps the embedded NUL, where a plain literal would stop. toStdString
    // below carries the NUL on, since it copies by size.
    QTest::newRow("NUL kept") << QByteArray("a\0b\r\n", 5) << QByteArray("a\0b", 3);
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestTextRoutines::takeLine() {
    QFETCH(QByteArray, buffer);
    QFETCH(QByteArray, line);
    std::string text = buffer.toStdString();
    QCOMPARE(QByteArray::fromStdString(TakeLine(text)), line);
    // This holds in every row: in "line and rest" the def after the line end is gone too.
    QVERIFY(text.empty());
}

void TestTextRoutines::tokenize_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("delimiters");
    QTest::addColumn<QList<QByteArray>>("tokens");
    QTest::newRow("empty runs dropped")
        << QByteArray("a;;b;") << QByteArray(";") << QList<QByteArray>{"a", "b"};
    QTest::newRow("leading delimiters")
        << QByteArray(";;a") << QByteArray(";") << QList<QByteArray>{"a"};
    QTest::newRow("empty text") << QByteArray() << QByteArray(";") << QList<QByteArray>{};
    QTest::newRow("delimiters only") << QByteArray(";;;") << QByteArray(";") << QList<QByteArray>{};
    // With no delimiters the whole text is one token, space included.
    QTest::newRow("empty delimiter set")
        << QByteArray("a b") << QByteArray() << QList<QByteArray>{"a b"};
    QTest::newRow("any of several")
        << QByteArray("K=\"v 1\"\t9") << QByteArray("=\"\t") << QList<QByteArray>{"K", "v 1", "9"};
}

// The list is appended to, never cleared.
void TestTextRoutines::tokenize() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, delimiters);
    QFETCH(QList<QByteArray>, tokens);
    // The element already in the list must still stand first after the call.
    std::vector<std::string> list{"kept"};
    Tokenize(text.toStdString(), delimiters.toStdString(), list);
    QList<QByteArray> appended;
    for (std::size_t i = 1; i < list.size(); ++i)
        appended.append(QByteArray::fromStdString(list[i]));
    QCOMPARE(list.front(), std::string("kept"));
    QCOMPARE(appended, tokens);
}

QTEST_GUILESS_MAIN(TestTextRoutines)
#include "test_text_routines.moc"
