// Which query a line answers when answers come late: scripts of queries, give-ups and lines, and
// what the current query gets from each line.

#include "backup/owed_answers.h"

#include <QtTest>

namespace {

const std::string kIdentification = "MARLOVEX,SG3000,123456,9.50";

// Steps: "q" a query goes out, "g" the current one is given up, "i" the identification line
// arrives, "o" a line too long to keep, "=text" a line. Each line's verdict is written down:
// "-" nothing, "M" send the marker, "NA", or the answer after "=".
QString Run(OwedAnswers& owed, const QStringList& steps) {
    using Kind = OwedAnswers::Verdict::Kind;
    QStringList verdicts;
    for (const QString& step : steps) {
        if (step == "q") {
            owed.QuerySent();
            continue;
        }
        if (step == "g") {
            owed.GaveUp();
            continue;
        }
        std::optional<std::string> line;
        if (step == "i")
            line = kIdentification;
        else if (step.startsWith('='))
            line = step.mid(1).toStdString();
        const OwedAnswers::Verdict verdict = owed.LineArrived(line);
        switch (verdict.kind) {
        case Kind::Nothing:
            verdicts << "-";
            break;
        case Kind::SendMarker:
            verdicts << "M";
            break;
        case Kind::Answer:
            verdicts << "=" + QString::fromStdString(verdict.text);
            break;
        case Kind::NotAvailable:
            verdicts << "NA";
            break;
        }
    }
    return verdicts.join(' ');
}

} // namespace

class TestOwedAnswers : public QObject {
    Q_OBJECT

private slots:
    void verdicts_data();
    void verdicts();
    void directOnlyWhileNothingElseIsOwed();
    void unknownIdentificationPlacesNoLineAfterAGiveUp();
};

void TestOwedAnswers::verdicts_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("verdicts");

    QTest::newRow("answers in time") << QStringList{"q", "=1", "q", "=2"} << "=1 =2";
    QTest::newRow("a line before any query") << QStringList{"=x", "q", "=1"} << "- =1";
    QTest::newRow("a value that reads like the identification")
        << QStringList{"q", "i"} << "=" + QString::fromStdString(kIdentification);
    QTest::newRow("over-long answer") << QStringList{"q", "o"} << "NA";
    QTest::newRow("late answer with nothing else owed")
        << QStringList{"q", "g", "=1", "q", "=2"} << "- =2";
    // The late answer and the current one, then the marker's answer: two lines for two queries.
    QTest::newRow("late answer, the current one behind it")
        << QStringList{"q", "g", "q", "=1", "=2", "i", "q", "=3"} << "M - =2 =3";
    QTest::newRow("two given up, their answers behind")
        << QStringList{"q", "g", "q", "g", "q", "=1", "=2", "=3", "i"} << "M - - =3";
    // One line for two queries: it may be either's.
    QTest::newRow("a query that is never answered")
        << QStringList{"q", "g", "q", "=2", "i", "q", "=3"} << "M NA =3";
    QTest::newRow("a line more than queries")
        << QStringList{"q", "g", "q", "=1", "=x", "=2", "i"} << "M - - NA";
    QTest::newRow("over-long late answer")
        << QStringList{"q", "g", "q", "o", "=2", "i"} << "M - =2";
    QTest::newRow("over-long current answer")
        << QStringList{"q", "g", "q", "=1", "o", "i"} << "M - NA";
    // The current query is given up while the marker is out: the query after it is answered
    // once the marker has come back.
    QTest::newRow("given up during the exchange")
        << QStringList{"q", "g", "q", "=1", "g", "q", "=2", "i", "=3"} << "M - - =3";
    QTest::newRow("given up during the exchange, its answer lost")
        << QStringList{"q", "g", "q", "=1", "g", "q", "i", "=3"} << "M - =3";
    QTest::newRow("a second exchange")
        << QStringList{"q", "g", "q", "=1", "=2", "i", "q", "g", "q", "=3", "=4", "i"}
        << "M - =2 M - =4";
}

void TestOwedAnswers::verdicts() {
    QFETCH(QStringList, steps);
    QFETCH(QString, verdicts);
    OwedAnswers owed(kIdentification);
    QCOMPARE(Run(owed, steps), verdicts);
}

// Only then may a chunk hold the current query's watchdog off.
void TestOwedAnswers::directOnlyWhileNothingElseIsOwed() {
    OwedAnswers owed(kIdentification);
    QVERIFY(!owed.Direct());
    owed.QuerySent();
    QVERIFY(owed.Direct());
    owed.GaveUp();
    QVERIFY(!owed.Direct());
    owed.QuerySent();
    QVERIFY(!owed.Direct());
    QCOMPARE(Run(owed, {"=1"}), "M");
    QVERIFY(!owed.Direct());
    QCOMPARE(Run(owed, {"=2", "i"}), "- =2");
    QVERIFY(!owed.Direct());
    owed.QuerySent();
    QVERIFY(owed.Direct());
}

// Without the identification line no marker can come back: once a query was given up and lines
// still come, none is taken for an answer.
void TestOwedAnswers::unknownIdentificationPlacesNoLineAfterAGiveUp() {
    OwedAnswers owed("");
    QCOMPARE(Run(owed, {"q", "=1", "q", "g", "q", "=2", "=3", "=", "g", "q", "=4"}), "=1 M - - -");
}

QTEST_GUILESS_MAIN(TestOwedAnswers)
#include "tst_owed_answers.moc"
