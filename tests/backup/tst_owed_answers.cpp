// Which name a line answers: scripts of windows and lines under both answer orders (in order, and
// "*IDN?" answered ahead of an answer still owed), and what each line and each window's end tell.

#include "backup/owed_answers.h"

#include <QtTest>

namespace {

const std::string kIdentification = "MARLOVEX,SG3000,123456,9.50";

// Steps: "q" a name's query and the marker go out, "c" the marker alone, "i" the identification
// line arrives, "o" a line too long to keep, "=text" a line, "end" the window is over. Written
// down: per line "-" nothing known yet, "NA" or "=" and the answer; per end the identity
// ("shown", "other", "none") and a lone line that a check may confirm.
QString Run(const QStringList& steps) {
    using Kind = OwedAnswers::Verdict::Kind;
    OwedAnswers owed(kIdentification);
    QStringList written;
    for (const QString& step : steps) {
        if (step == "q") {
            owed.QuerySent();
            continue;
        }
        if (step == "c") {
            owed.CheckSent();
            continue;
        }
        if (step == "end") {
            const char* names[] = {"shown", "other", "none"};
            written << names[static_cast<int>(owed.Close())];
            if (const std::optional<std::string> lone = owed.LoneLine())
                written << "lone=" + QString::fromStdString(*lone);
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
            written << "-";
            break;
        case Kind::Answer:
            written << "=" + QString::fromStdString(verdict.text);
            break;
        case Kind::NotAvailable:
            written << "NA";
            break;
        }
    }
    return written.join(' ');
}

} // namespace

class TestOwedAnswers : public QObject {
    Q_OBJECT

private slots:
    void verdicts_data();
    void verdicts();
};

void TestOwedAnswers::verdicts_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("written");
    const QString id = "=" + QString::fromStdString(kIdentification);

    QTest::newRow("in order") << QStringList{"q", "=1", "i", "q", "=2", "i"} << "- =1 - =2";
    QTest::newRow("identification first")
        << QStringList{"q", "i", "=1", "q", "i", "=2"} << "- =1 - =2";
    // Two lines that read like the identification: one is the marker's, the other the value.
    QTest::newRow("value like the identification, in order")
        << QStringList{"q", "i", "i"} << "- " + id;
    // One such line is the value, or the marker's answer with the value still owed (in order:
    // never coming; identification first: maybe on its way): the name is not known.
    QTest::newRow("one identification-like line") << QStringList{"q", "i", "end"} << "- shown";
    QTest::newRow("late answer after the marker's")
        << QStringList{"q", "i", "=1", "end"} << "- =1 shown";
    QTest::newRow("over-long answer") << QStringList{"q", "o", "i"} << "- NA";
    QTest::newRow("over-long answer behind the marker's") << QStringList{"q", "i", "o"} << "- NA";
    QTest::newRow("nothing at all") << QStringList{"q", "end"} << "none";
    // Without the marker's answer the instrument is not known to be the one shown.
    QTest::newRow("marker lost") << QStringList{"q", "=1", "end"} << "- other lone=1";
    QTest::newRow("marker lost, answer too long") << QStringList{"q", "o", "end"} << "- other";
    QTest::newRow("another instrument")
        << QStringList{"q", "=1", "=other id", "end"} << "- - other";
    // An answer of an earlier window: three lines for two queries prove nothing.
    QTest::newRow("stale line ahead, in order")
        << QStringList{"q", "=old", "=1", "i", "end"} << "- - - shown";
    QTest::newRow("lines after the window is complete are not its")
        << QStringList{"q", "=1", "i", "=x", "i"} << "- =1 - -";
    QTest::newRow("each window counts its own lines")
        << QStringList{"q", "i", "end", "q", "=2", "i"} << "- shown - =2";
    // The marker alone: stale answers on either side of the identification line.
    QTest::newRow("check: stale answers around the identification")
        << QStringList{"c", "=old", "i", "=old", "end"} << "- - - shown";
    QTest::newRow("check: another instrument") << QStringList{"c", "=other id", "end"} << "- other";
    QTest::newRow("check: silent") << QStringList{"c", "end"} << "none";
    QTest::newRow("check: never a value") << QStringList{"c", "=1", "i"} << "- -";
}

void TestOwedAnswers::verdicts() {
    QFETCH(QStringList, steps);
    QFETCH(QString, written);
    QCOMPARE(Run(steps), written);
}

QTEST_GUILESS_MAIN(TestOwedAnswers)
#include "tst_owed_answers.moc"
