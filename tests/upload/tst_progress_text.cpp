// The progress text beside the Start button.

#include "upload/progress_text.h"

#include <QtTest>

class TestProgressText : public QObject {
    Q_OBJECT

private slots:
    void text_data();
    void text();
};

// Each row gives the bytes sent, the image size and the exact text. Sizes under 1024 show in bytes
// and from 1024 on in whole kB, cut rather than rounded: 30000000 / 1024 = 29296.875 shows as
// 29296kB.
void TestProgressText::text_data() {
    QTest::addColumn<int>("byteCount");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("expected");

    QTest::newRow("whole small image") << 1000 << 1000 << "100% (1000B / 1000B)";
    QTest::newRow("kB from 1024 on") << 2048 << 4096 << "50% (2kB / 4kB)";
    QTest::newRow("bytes below 1024, rounded down") << 1023 << 3000 << "34% (1023B / 3000B)";
    QTest::newRow("image beyond 20 MB") << 30000000 << 30000000 << "100% (29296kB / 29296kB)";
    // With nothing to send, 0 of 0 counts as done and shows 100%.
    QTest::newRow("empty image") << 0 << 0 << "100% (0B / 0B)";
}

void TestProgressText::text() {
    QFETCH(int, byteCount);
    QFETCH(int, maximum);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(ProgressText(byteCount, maximum)), expected);
}

QTEST_APPLESS_MAIN(TestProgressText)
#include "tst_progress_text.moc"
