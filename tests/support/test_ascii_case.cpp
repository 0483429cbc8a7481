// ASCII case rules: A-Z and a-z fold, every other byte or character stands as it is.

#include "support/ascii_case_qt.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestAsciiCase : public QObject {
    Q_OBJECT

private slots:
    void fold_data();
    void fold();
    void equalNoCase_data();
    void equalNoCase();
    void startsAndEnds();
};

// fold checks each row through the QString, UTF-8 QByteArray and std::string forms of AsciiUpper
// and AsciiLower.
void TestAsciiCase::fold_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");

    QTest::newRow("letters") << "Run.exe"
                             << "RUN.EXE"
                             << "run.exe";
    // The first and last letter of each range, and the characters either side of them.
    QTest::newRow("edges of both ranges") << "@AZ[`az{"
                                          << "@AZ[`AZ{"
                                          << "@az[`az{";
    QTest::newRow("no letters") << "@[`{ 09"
                                << "@[`{ 09"
                                << "@[`{ 09";
    // Dotted and dotless i of Turkish, and letters that Unicode folds to ASCII.
    QTest::newRow("turkish i") << u"\u0130\u0131iI"_s << u"\u0130\u0131II"_s << u"\u0130\u0131ii"_s;
    QTest::newRow("kelvin, long s") << u"\u212A\u017F"_s << u"\u212A\u017F"_s << u"\u212A\u017F"_s;
    // Latin-1 letters outside A-Z keep their case in every form.
    QTest::newRow("latin-1") << u"\u00C4\u00E4"_s << u"\u00C4\u00E4"_s << u"\u00C4\u00E4"_s;
}

void TestAsciiCase::fold() {
    QFETCH(QString, text);
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QCOMPARE(AsciiUpper(text), upper);
    QCOMPARE(AsciiLower(text), lower);
    // In UTF-8 every byte of a non-ASCII character is 0x80 or above, so folding must leave those
    // sequences intact.
    const QByteArray bytes = text.toUtf8();
    QCOMPARE(AsciiUpper(bytes), upper.toUtf8());
    QCOMPARE(AsciiLower(bytes), lower.toUtf8());
    QCOMPARE(QByteArray::fromStdString(AsciiUpper(bytes.toStdString())), upper.toUtf8());
    QCOMPARE(QByteArray::fromStdString(AsciiLower(bytes.toStdString())), lower.toUtf8());
}

// equal is true only for the same length and differences in ASCII letter case alone. The non-ASCII
// rows stay unequal even where Unicode rules would match them.
void TestAsciiCase::equalNoCase_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same") << "sig"
                          << "sig" << true;
    QTest::newRow("case differs") << "RUN.exe"
                                  << "run.EXE" << true;
    QTest::newRow("length differs") << "run"
                                    << "run.exe" << false;
    QTest::newRow("empty") << ""
                           << "" << true;
    QTest::newRow("dotted capital I") << u"S\u0130G"_s << "sig" << false;
    QTest::newRow("dotless i") << u"s\u0131g"_s << "SIG" << false;
    QTest::newRow("kelvin sign") << u"\u212A"_s << "k" << false;
    QTest::newRow("latin-1 pair") << u"\u00C4"_s << u"\u00E4"_s << false;
    // @ and ` differ by 0x20, as A and a do, but they are not letters, so they must not compare
    // equal.
    QTest::newRow("not letters") << "@"
                                 << "`" << false;
}

void TestAsciiCase::equalNoCase() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, equal);
    QCOMPARE(AsciiEqualNoCase(a, b), equal);
    QCOMPARE(AsciiEqualNoCase(a.toUtf8(), b.toUtf8()), equal);
    QCOMPARE(AsciiEqualNoCase(a.toUtf8().toStdString(), b.toUtf8().toStdString()), equal);
}

void TestAsciiCase::startsAndEnds() {
    QVERIFY(AsciiStartsWithNoCase(std::string("SIGNAL"), "sig"));
    QVERIFY(!AsciiStartsWithNoCase(std::string("SI"), "sig"));
    QVERIFY(AsciiEndsWithNoCase(std::string("FW.ZIP"), ".zip"));
    QVERIFY(!AsciiEndsWithNoCase(std::string("zip"), ".zip"));
    QVERIFY(AsciiStartsWithNoCase(QString("Sig Gen"), QString("SIG")));
    QVERIFY(AsciiEndsWithNoCase(QString("dir/RUN.EXE"), QString("/run.exe")));
    QVERIFY(!AsciiEndsWithNoCase(u"R\u0130N.EXE"_s, QString("rin.exe")));
}

QTEST_GUILESS_MAIN(TestAsciiCase)
#include "test_ascii_case.moc"
