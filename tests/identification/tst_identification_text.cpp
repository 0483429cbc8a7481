// The device kind of an identification line and the number of a version answer, under a locale
// with a decimal point and under one with a decimal comma.

#include "serial/identification_text.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>

class TestIdentificationText : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void deviceType_data();
    void deviceType();
    void firmwareVersion_data();
    void firmwareVersion();

private:
    // Holds the compiled de_DE locale. LOCPATH points setlocale at this folder, so the folder must
    // live as long as the test object.
    QTemporaryDir FLocales;
    bool FCommaLocale = false;
};

void TestIdentificationText::initTestCase() {
    // A German locale of our own, so that the test does not depend on the machine's.
    QProcess localedef;
    // The output name given to localedef is the name later passed to setlocale.
    localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", FLocales.filePath("de_DE.UTF-8")});
    QVERIFY(localedef.waitForFinished(60000));
    qputenv("LOCPATH", QFile::encodeName(FLocales.path()));
    // The locale counts only if setlocale accepts the name and the resulting decimal point really
    // is a comma.
    FCommaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr &&
                   *std::localeconv()->decimal_point == ',';
    // Goes back to C, so that a test uses the comma locale only when its own row asks for it.
    std::setlocale(LC_NUMERIC, "C");
    QVERIFY2(FCommaLocale, "no locale with a decimal comma (Debian package locales)");
}

void TestIdentificationText::cleanup() {
    // firmwareVersion switches LC_NUMERIC, so each row ends back in C.
    std::setlocale(LC_NUMERIC, "C");
}

void TestIdentificationText::deviceType_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");

    // The rows show that only the first three characters count, with case ignored: "XRE SIG" gives
    // no kind, and "RE" is too short to match.
    QTest::newRow("REF") << QByteArray("REF 3-phase,RS2300,V9.50") << int(RS);
    QTest::newRow("ref lower") << QByteArray("reference") << int(RS);
    QTest::newRow("Sig mixed") << QByteArray("Sig Gen") << int(SG);
    QTest::newRow("SIG") << QByteArray("SIG") << int(SG);
    QTest::newRow("other") << QByteArray("XRE SIG") << -1;
    QTest::newRow("too short") << QByteArray("RE") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

void TestIdentificationText::deviceType() {
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    const auto found = DeviceTypeOfIdentification(line.toStdString());
    // No kind found is mapped to -1, so a row can expect none.
    QCOMPARE(found ? int(*found) : -1, kind);
}

void TestIdentificationText::firmwareVersion_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<double>("version");

    const struct {
        const char* answer;
        double version;
    } rows[] = {
        {"6,11", 6.11},
        {"6.11", 6.11},
        {"12.345", 12.3}, // only the first four characters
        {"9.50 build 7", 9.5},
        {"12", 12.0},
        {"V1.0", kUnknownFirmwareVersion},
        {"", kUnknownFirmwareVersion},
        {"1,2,3", kUnknownFirmwareVersion}, // only the first comma is a separator
        {"1.2.", kUnknownFirmwareVersion},
        {"0x1A", kUnknownFirmwareVersion},
        {"inf", kUnknownFirmwareVersion},
        {"1 2", kUnknownFirmwareVersion},
    };
    // Every answer runs under both C and de_DE with the same expected number, so the parsing must
    // not follow LC_NUMERIC. For example, "6,11" must give 6.11 under C as well. Row names look
    // like "C 6,11".
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        for (const auto& row : rows)
            QTest::addRow("%s %s", locale, row.answer)
                << QByteArray(locale) << QByteArray(row.answer) << row.version;
    }
}

void TestIdentificationText::firmwareVersion() {
    QFETCH(QByteArray, locale);
    QFETCH(QByteArray, answer);
    QFETCH(double, version);
    // de_DE.UTF-8 is found through the LOCPATH that initTestCase set for the whole process.
    QVERIFY(std::setlocale(LC_NUMERIC, locale.constData()) != nullptr);
    QCOMPARE(FirmwareVersionNumber(answer.toStdString()), version);
}

QTEST_GUILESS_MAIN(TestIdentificationText)
#include "tst_identification_text.moc"
