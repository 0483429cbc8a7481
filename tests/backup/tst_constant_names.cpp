/*
 * Checks the constant-name tables that a readout queries and how SelectNames picks names from them
 * by firmware version. TableNamed maps a row label to one of four tables and its name count, and
 * Select feeds the first count entries to SelectNames under its default rule. The data-driven
 * slots pin each table's shape, the number of names selected at chosen versions, and single names
 * on either side of version bounds. The last two slots fill the generated range table, select it
 * under VersionRule::MinOnly, and add up what a readout at 9.5 queries per device.
 */
#include "backup/constant_names.h"

#include <QtTest>

#include <algorithm>

namespace {

// Holds a reference to a global table, so a NamedTable never outlives or copies the table it
// names.
struct NamedTable {
    const std::vector<COMMAND>& table;
    int count;
};

// Any label other than the first three, a misspelt one included, yields the SG CALIB table.
NamedTable TableNamed(const QByteArray& name) {
    if (name == "RS CONFIG")
        return {RS_CONFIG_NAMES, RS_CONFIG_NAME_COUNT};
    if (name == "RS CALIB")
        return {RS_CALIB_NAMES, RS_CALIB_NAME_COUNT};
    if (name == "SG CONFIG")
        return {SG_CONFIG_NAMES, SG_CONFIG_NAME_COUNT};
    return {SG_CALIB_NAMES, SG_CALIB_NAME_COUNT};
}

// Only the first count entries are passed, so the trailing end entry never reaches SelectNames.
std::vector<std::string> Select(const QByteArray& table, double version) {
    const NamedTable named = TableNamed(table);
    return SelectNames(named.table.data(), named.count, version);
}

bool Contains(const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The end entry is recognised by all four fields at once: an empty name, minimum version 0, and a
// skip range of 1000 to 1000.
bool IsEndEntry(const COMMAND& entry) {
    return entry.name.empty() && entry.minVersion == 0 && entry.skipFrom == 1000 &&
           entry.skipTo == 1000;
}

} // namespace

class TestConstantNames : public QObject {
    Q_OBJECT

private slots:
    void tableShape_data();
    void tableShape();
    void selectionCount_data();
    void selectionCount();
    void selectsName_data();
    void selectsName();
    void rangeNames();
    void queriesPerDeviceAtFirmware95();
};

void TestConstantNames::tableShape_data() {
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("count");
    // Counts exclude the end entry; tableShape expects the vector to be one longer.
    QTest::newRow("RS CONFIG") << QByteArray("RS CONFIG") << 115;
    QTest::newRow("RS CALIB") << QByteArray("RS CALIB") << 343;
    QTest::newRow("SG CONFIG") << QByteArray("SG CONFIG") << 82;
    QTest::newRow("SG CALIB") << QByteArray("SG CALIB") << 324;
}

// The stated number of names, all distinct and non-empty, then the end entry.
void TestConstantNames::tableShape() {
    QFETCH(QByteArray, table);
    QFETCH(int, count);
    const NamedTable named = TableNamed(table);
    QCOMPARE(named.count, count);
    QCOMPARE(static_cast<int>(named.table.size()), count + 1);
    QVERIFY(IsEndEntry(named.table.back()));
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(named.table[i].name);
    QVERIFY(std::none_of(names.begin(), names.end(), [](const auto& n) { return n.empty(); }));
    // Sorting puts equal names next to each other, so adjacent_find finds any duplicate; with no
    // duplicate it returns end().
    std::sort(names.begin(), names.end());
    QVERIFY(std::adjacent_find(names.begin(), names.end()) == names.end());
}

void TestConstantNames::selectionCount_data() {
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<double>("version");
    QTest::addColumn<int>("count");
    QTest::newRow("RS CONFIG 0") << QByteArray("RS CONFIG") << 0.0 << 40;
    // From 7.99 to 8.0 the count falls from 99 to 83, so the gaps that start at 8 drop 16 names.
    QTest::newRow("RS CONFIG 7.99") << QByteArray("RS CONFIG") << 7.99 << 99;
    QTest::newRow("RS CONFIG 8.0") << QByteArray("RS CONFIG") << 8.0 << 83;
    QTest::newRow("RS CALIB 5.95") << QByteArray("RS CALIB") << 5.95 << 328;
    QTest::newRow("RS CALIB 6.2") << QByteArray("RS CALIB") << 6.2 << 262;
    QTest::newRow("RS CALIB 6.5") << QByteArray("RS CALIB") << 6.5 << 286;
    QTest::newRow("SG CONFIG 0") << QByteArray("SG CONFIG") << 0.0 << 44;
    QTest::newRow("SG CALIB 8.0") << QByteArray("SG CALIB") << 8.0 << 200;
    // A version text that could not be converted reads everything, gaps to 1000 included.
    QTest::newRow("RS CONFIG unknown") << QByteArray("RS CONFIG") << 9999.9999 << 115;
    QTest::newRow("RS CALIB unknown") << QByteArray("RS CALIB") << 9999.9999 << 343;
    QTest::newRow("SG CONFIG unknown") << QByteArray("SG CONFIG") << 9999.9999 << 82;
    QTest::newRow("SG CALIB unknown") << QByteArray("SG CALIB") << 9999.9999 << 324;
}

void TestConstantNames::selectionCount() {
    QFETCH(QByteArray, table);
    QFETCH(double, version);
    QFETCH(int, count);
    QCOMPARE(static_cast<int>(Select(table, version).size()), count);
}

void TestConstantNames::selectsName_data() {
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<double>("version");
    QTest::addColumn<bool>("selected");
    const QByteArray config("RS CONFIG");
    const QByteArray calib("RS CALIB");
    // Gaps from 8 on: the lower bound belongs to the gap.
    for (const char* name :
         {"gpib address", "current input 120A", "energy energyOnly", "userFreq value",
          "talkOnly com2 enable", "talkOnly gpib quantities"}) {
        // addRow formats the name into the row tag, which keeps the tags distinct across loop
        // passes.
        QTest::addRow("%s at 8.0", name) << config << QByteArray(name) << 8.0 << false;
        QTest::addRow("%s at 7.99", name) << config << QByteArray(name) << 7.99 << true;
    }
    QTest::newRow("talkOnly com2 before 5.61")
        << config << QByteArray("talkOnly com2 enable") << 5.6 << false;
    // History names: enable and integr time are selected from 7.0, quantity only from 7.01, and
    // all three are dropped again at 7.02.
    QTest::newRow("history enable 7.0") << config << QByteArray("history enable") << 7.0 << true;
    QTest::newRow("history integr time 7.0")
        << config << QByteArray("history integr time") << 7.0 << true;
    QTest::newRow("history quantity 7.0")
        << config << QByteArray("history quantity") << 7.0 << false;
    QTest::newRow("history quantity 7.01")
        << config << QByteArray("history quantity") << 7.01 << true;
    for (const char* name : {"history enable", "history integr time", "history quantity"})
        QTest::addRow("%s at 7.02", name) << config << QByteArray(name) << 7.02 << false;
    // Gap 6..6.49 against gap 6..1000, both bounds inclusive.
    QTest::newRow("Range2U_0 5.95") << calib << QByteArray("Range2U_0") << 5.95 << true;
    QTest::newRow("Range2U_0 6.0") << calib << QByteArray("Range2U_0") << 6.0 << false;
    QTest::newRow("Range2U_0 6.2") << calib << QByteArray("Range2U_0") << 6.2 << false;
    QTest::newRow("Range2U_0 6.49") << calib << QByteArray("Range2U_0") << 6.49 << false;
    QTest::newRow("Range2U_0 6.5") << calib << QByteArray("Range2U_0") << 6.5 << true;
    // Range1U_0's gap runs to 1000, so it is dropped at 6.2 and 6.5 but selected again at
    // 9999.9999, which lies above the gap.
    QTest::newRow("Range1U_0 5.95") << calib << QByteArray("Range1U_0") << 5.95 << true;
    QTest::newRow("Range1U_0 6.2") << calib << QByteArray("Range1U_0") << 6.2 << false;
    QTest::newRow("Range1U_0 6.5") << calib << QByteArray("Range1U_0") << 6.5 << false;
    QTest::newRow("Range1U_0 unknown") << calib << QByteArray("Range1U_0") << 9999.9999 << true;
    // From version: equal is taken.
    QTest::newRow("DevType 5.65") << calib << QByteArray("DevType") << 5.65 << true;
    QTest::newRow("DevType 5.64") << calib << QByteArray("DevType") << 5.64 << false;
    QTest::newRow("mode 0") << config << QByteArray("mode") << 0.0 << true;
    QTest::newRow("keyboard lock 0") << config << QByteArray("keyboard lock") << 0.0 << false;
    QTest::newRow("SG dipsPeriodSync 9.5")
        << QByteArray("SG CONFIG") << QByteArray("dipsPeriodSync") << 9.5 << false;
    QTest::newRow("SG StartupDelayMs 9.54")
        << QByteArray("SG CALIB") << QByteArray("StartupDelayMs") << 9.54 << true;
}

void TestConstantNames::selectsName() {
    QFETCH(QByteArray, table);
    QFETCH(QByteArray, name);
    QFETCH(double, version);
    QFETCH(bool, selected);
    // std::find compares each std::string with the C string through operator==, so no temporary
    // list of names is built.
    QCOMPARE(Contains(Select(table, version), name.constData()), selected);
}

void TestConstantNames::rangeNames() {
    // A stale name is planted first, so the checks below show that FillRangeNames overwrites
    // entries; the second run shows that refilling gives the same table.
    RANGE_NAMES[7].name = "left over";
    for (int run = 0; run < 2; ++run) {
        FillRangeNames();
        // Index = word * 540 + quantity * 180 + first * 60 + second. For example, RangeWordI
        // phase_2_59 is 540 + 360 + 120 + 59 = 1079. That gives 2 words, 3 quantities, 3 by 60
        // indices, 1080 names.
        QCOMPARE(RANGE_NAMES[0].name, std::string("RangeWordU value_0_0"));
        QCOMPARE(RANGE_NAMES[7].name, std::string("RangeWordU value_0_7"));
        QCOMPARE(RANGE_NAMES[60].name, std::string("RangeWordU value_1_0"));
        QCOMPARE(RANGE_NAMES[180].name, std::string("RangeWordU amplitude_0_0"));
        QCOMPARE(RANGE_NAMES[540].name, std::string("RangeWordI value_0_0"));
        QCOMPARE(RANGE_NAMES[1079].name, std::string("RangeWordI phase_2_59"));
        QVERIFY(IsEndEntry(RANGE_NAMES[1080]));
    }
    // Under MinOnly every range entry is selected at each of these versions, 0 and 9999.9999
    // included.
    for (double version : {0.0, 9.5, 999.99, 9999.9999}) {
        const auto names =
            SelectNames(RANGE_NAMES.data(), RANGE_NAME_COUNT, version, VersionRule::MinOnly);
        QCOMPARE(static_cast<int>(names.size()), 1080);
    }
}

// What a readout at firmware 9.5 asks: 95 + 229 + 1080 on a Reference Standard, 79 + 323 on a
// Signal Generator.
void TestConstantNames::queriesPerDeviceAtFirmware95() {
    // The range table is filled here as well, so the result does not depend on rangeNames having
    // run first.
    FillRangeNames();
    const auto range = SelectNames(RANGE_NAMES.data(), RANGE_NAME_COUNT, 9.5, VersionRule::MinOnly);
    // std::size_t{} matches the type of the summed size() values, which QCOMPARE requires of both
    // arguments.
    QCOMPARE(Select("RS CONFIG", 9.5).size() + Select("RS CALIB", 9.5).size() + range.size(),
             std::size_t{1404});
    QCOMPARE(Select("SG CONFIG", 9.5).size() + Select("SG CALIB", 9.5).size(), std::size_t{402});
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, so no widgets are involved.
QTEST_GUILESS_MAIN(TestConstantNames)
#include "tst_constant_names.moc"
