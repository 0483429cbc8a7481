// Answer lines cut from chunks: joined across chunks, several from one chunk, the CR rule and the
// 4096-byte bound.

#include "support/line_framer.h"

#include <QtTest>

namespace {

// The lines taken after each chunk, "<long>" for one over the bound, joined by "|".
QString Lines(const QList<QByteArray>& chunks) {
    LineFramer framer;
    QStringList lines;
    for (const QByteArray& chunk : chunks) {
        framer.Append(chunk.constData(), static_cast<int>(chunk.size()));
        while (const std::optional<LineFramer::Line> line = framer.Next())
            lines << (line->text ? QString::fromLatin1(*line->text) : QStringLiteral("<long>"));
    }
    return lines.join('|');
}

} // namespace

class TestLineFramer : public QObject {
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void lineUnderWay();
};

void TestLineFramer::lines_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QString>("lines");

    const QByteArray bound(4096, 'x');
    QTest::newRow("split over chunks") << QList<QByteArray>{"12", "34\r", "\n"} << "1234";
    QTest::newRow("two in one chunk") << QList<QByteArray>{"a\r\nb\r\nc"} << "a|b";
    QTest::newRow("empty line") << QList<QByteArray>{"\r\n"} << "";
    QTest::newRow("a lone LF or CR is text") << QList<QByteArray>{"a\nb\rc\r\n"} << "a\nb\rc";
    QTest::newRow("NUL ends the chunk")
        << QList<QByteArray>{QByteArray("ab\0cd", 5), "\r\n"} << "ab";
    QTest::newRow("4096 bytes") << QList<QByteArray>{bound, "\r\n"} << QString(bound);
    QTest::newRow("4096 bytes and the CR")
        << QList<QByteArray>{bound + "\r", "\nz\r\n"} << QString(bound) + "|z";
    QTest::newRow("4097 bytes: no text, the next line intact")
        << QList<QByteArray>{bound, "y", "yy\r\nz\r\n"} << "<long>|z";
    QTest::newRow("over the bound behind a line of the same chunk")
        << QList<QByteArray>{"a\r\n" + bound + "y", "\r\nz\r\n"} << "a|<long>|z";
}

void TestLineFramer::lines() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QString, lines);
    QCOMPARE(Lines(chunks), lines);
}

// A peer that never sends a line end: the buffer stays within the bound.
void TestLineFramer::lineUnderWay() {
    LineFramer framer;
    QVERIFY(!framer.LineUnderWay());
    const QByteArray chunk(1000, 'C');
    for (int i = 0; i < 100; ++i)
        framer.Append(chunk.constData(), static_cast<int>(chunk.size()));
    QVERIFY(framer.Dropping());
    QVERIFY(framer.LineUnderWay());
    QVERIFY(framer.Pending().size() <= LineFramer::kMaxLineLength);
    framer.Clear();
    QVERIFY(!framer.LineUnderWay());
    QVERIFY(!framer.Next());
}

QTEST_GUILESS_MAIN(TestLineFramer)
#include "test_line_framer.moc"
