// The readout dialog on the window's port against the simulated instrument, with a few names
// and a short watchdog, or the shipped one where the timing is what is tested.

#include "backup_fixture.h"
#include "sim/text_protocol.h"
#include "ui_form_progress.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kIdentification = QStringLiteral("MARLOVEX,SG3000,123456,9.50");

// Two sets: "a_0", "a_1" of CONFIG and `calibNames` of CALIB, files in `folder`.
DEVICE_FILES SmallBackup(const QTemporaryDir& folder, std::vector<std::string> calibNames) {
    DEVICE_FILES files;
    files.Title = "Signal Generator Configuration Data Readout";
    files.IdentificationLine = kIdentification.toStdString();
    files.SetCount = 2;
    const char* sets[] = {"CONFIG", "CALIB"};
    files.NameList = {std::vector<std::string>{"a_0", "a_1"}, std::move(calibNames), {}};
    for (int s = 0; s < 2; ++s) {
        files.FilePath[s] = QFile::encodeName(folder.filePath(sets[s])).toStdString();
        files.HeaderText[s] = std::string("; ") + sets[s];
        files.ProgressText[s] = std::string("Reading ") + sets[s];
        files.QueryPrefix[s] = std::string("SERVice:CONStant? ") + sets[s] + ",\"";
        files.QuerySuffix[s] = "\"";
        files.NameCount[s] = static_cast<int>(files.NameList[s].size());
    }
    return files;
}

} // namespace

class TestReadoutDialog : public QObject {
    Q_OBJECT

private slots:
    void answersInChunksAreJoined();
    void silentInstrument();
    void cancelIsHonouredAtTheNextQuery_data();
    void cancelIsHonouredAtTheNextQuery();
    void portThatCannotBeOpened();
    void setWithoutNamesIsSkipped();
    void lineWhileTheWriterWarns_data();
    void lineWhileTheWriterWarns();
    void lateAnswersAtTheShippedTimings_data();
    void lateAnswersAtTheShippedTimings();
    void overlongAnswer_data();
    void overlongAnswer();
    void cancelWhileBytesComeWithoutLineEnd();
};

// Answers byte by byte, 40 ms apart, with a 150 ms watchdog: each answer takes longer than the
// watchdog, so it arrives whole only when every chunk restarts it.
void TestReadoutDialog::answersInChunksAreJoined() {
    SimWindow bench({"--device", "sg", "--chunk-answers", "1", "--chunk-gap", "40"});
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    const DEVICE_FILES files = SmallBackup(folder, {"DevType"});
    QStringList progressTexts;
    TForm_Progress dialog(&bench.Window(), files, bench.Window().VaComm);
    dialog.Timer_WatchDog.setInterval(150);
    QObject::connect(dialog.ui->ProgressBar1, &QProgressBar::valueChanged, &dialog,
                     [&] { progressTexts << dialog.ui->Label_UserInfo->text(); });

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrOk));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Signal Generator Configuration Data Readout"));
    // The bar moves once per answer but the last; the text changes before the next set's query.
    QCOMPARE(progressTexts, (QStringList{"Reading CONFIG", "Reading CALIB"}));
    QCOMPARE(dialog.ui->ProgressBar1->maximum(), 3);
    QCOMPARE(ReadAll(folder.filePath("CONFIG")),
             QByteArray::fromStdString("; CONFIG\r\na\r\n" + constantValue("CONFIG", "a_0") +
                                       "\r\n" + constantValue("CONFIG", "a_1") +
                                       "\r\n\r\n\r\n\r\n"));
    QCOMPARE(ReadAll(folder.filePath("CALIB")),
             QByteArray::fromStdString("; CALIB\r\nDevType\r\n" +
                                       constantValue("CALIB", "DevType") + "\r\n\r\n\r\n\r\n\r\n"));
}

// Every name becomes "Not Available" after its watchdog; the readout still ends with OK and
// the files are written.
void TestReadoutDialog::silentInstrument() {
    SimWindow bench({"--device", "sg", "--silent"});
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    const DEVICE_FILES files = SmallBackup(folder, {"DevType"});
    TForm_Progress dialog(&bench.Window(), files, bench.Window().VaComm);
    dialog.Timer_WatchDog.setInterval(20);

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrOk));
    QCOMPARE(dialog.FilesWritten().written, (WrittenSets{true, true, false}));
    QCOMPARE(ReadAll(folder.filePath("CONFIG")),
             QByteArray("; CONFIG\r\na\r\nNot Available\r\nNot Available\r\n\r\n\r\n\r\n"));
    QCOMPARE(ReadAll(folder.filePath("CALIB")),
             QByteArray("; CALIB\r\nDevType\r\nNot Available\r\n\r\n\r\n\r\n\r\n"));
}

void TestReadoutDialog::cancelIsHonouredAtTheNextQuery_data() {
    QTest::addColumn<int>("calibNames");
    QTest::addColumn<int>("result");
    // Cancel during the last query: its answer completes the readout.
    QTest::newRow("during the last query") << 1 << int(TForm_Progress::mrOk);
    QTest::newRow("with a query to go") << 2 << int(TForm_Progress::mrCancel);
}

// Cancel pressed while the third query's answer is on its way: that answer is still stored,
// then the readout ends, and the handlers found at the start are bound again.
void TestReadoutDialog::cancelIsHonouredAtTheNextQuery() {
    QFETCH(int, calibNames);
    QFETCH(int, result);
    SimWindow bench({"--device", "sg", "--chunk-answers", "2", "--chunk-gap", "30"});
    QVERIFY(bench.Ready());
    TVaComm& port = bench.Window().VaComm;
    QByteArray received;
    port.SetOnRxBuf([&](TVaComm*, const char* data, int count) { received.append(data, count); });
    bool errorSeen = false;
    port.SetOnError([&](TVaComm*, int) { errorSeen = true; });
    QTemporaryDir folder;
    std::vector<std::string> calib{"b_0", "b_1"};
    calib.resize(static_cast<std::size_t>(calibNames));
    const DEVICE_FILES files = SmallBackup(folder, calib);
    TForm_Progress dialog(&bench.Window(), files, port);
    // Two answers in: the third query goes out right after, and Cancel follows it.
    QObject::connect(dialog.ui->ProgressBar1, &QProgressBar::valueChanged, &dialog, [&](int v) {
        if (v == 2)
            QTimer::singleShot(0, dialog.ui->BitBtn_Cancel, &QPushButton::click);
    });

    QCOMPARE(dialog.ShowModal(), result);
    QCOMPARE(bench.ConstantQueries(), 3);
    if (result == TForm_Progress::mrOk)
        QVERIFY(ReadAll(folder.filePath("CALIB")).contains(constantValue("CALIB", "b_0")));
    else
        QVERIFY(!QFile::exists(folder.filePath("CALIB")));
    port.OnRxBuf()(&port, "x", 1);
    port.OnError()(&port, 1);
    QCOMPARE(received, QByteArray("x"));
    QVERIFY(errorSeen);
}

// The error is shown the standard way, and Cancel ends the dialog at once.
void TestReadoutDialog::portThatCannotBeOpened() {
    SimWindow bench({"--device", "sg"});
    QVERIFY(bench.Ready());
    TVaComm& port = bench.Window().VaComm;
    port.SetPortNum(250);
    QTemporaryDir folder;
    const DEVICE_FILES files = SmallBackup(folder, {"DevType"});
    TForm_Progress dialog(&bench.Window(), files, port);
    WhenModalOpens<TForm_Progress>(this, [this](TForm_Progress& shown) {
        QTimer::singleShot(50, this, [&shown] { shown.ui->BitBtn_Cancel->click(); });
    });

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrCancel));
    QCOMPARE(bench.Fixture().MessageBoxes.size(), 1);
    QCOMPARE(bench.Fixture().MessageBoxes[0].Icon, QMessageBox::Critical);
    QVERIFY(!folder.isValid() || !QFile::exists(folder.filePath("CONFIG")));
}

// A set that no name of the firmware version falls into is not queried; its file has the
// header and the closing line ends.
void TestReadoutDialog::setWithoutNamesIsSkipped() {
    SimWindow bench({"--device", "sg"});
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    const DEVICE_FILES files = SmallBackup(folder, {});
    TForm_Progress dialog(&bench.Window(), files, bench.Window().VaComm);

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrOk));
    QCOMPARE(bench.ConstantQueries(), 2);
    QCOMPARE(ReadAll(folder.filePath("CALIB")), QByteArray("; CALIB\r\n\r\n\r\n\r\n"));
}

void TestReadoutDialog::lineWhileTheWriterWarns_data() {
    QTest::addColumn<bool>("pullPlug");
    QTest::newRow("an answer arrives") << false;
    QTest::newRow("the device goes away") << true;
}

// The CALIB file cannot be created: while its warning is open, an answer arrives (it belongs to
// no name) or the device goes away (the values are all in). Either way the readout ends once,
// with OK, and the CONFIG file holds the values read.
void TestReadoutDialog::lineWhileTheWriterWarns() {
    QFETCH(bool, pullPlug);
    SimWindow bench({"--device", "sg"});
    QVERIFY(bench.Ready());
    TVaComm& port = bench.Window().VaComm;
    QTemporaryDir folder;
    DEVICE_FILES files = SmallBackup(folder, {"DevType"});
    files.FilePath[1] = QFile::encodeName(folder.filePath("gone/CALIB")).toStdString();
    QList<MessageBoxRequest>& boxes = bench.Fixture().MessageBoxes;
    bool happened = false;
    QByteArray handled;
    SetMessageBoxAnswerer([&](const MessageBoxRequest& box) {
        boxes << box;
        if (pullPlug) {
            bench.Sim().pullPlug();
            // The window hears of it too and lets the port go.
            happened = QTest::qWaitFor([&port] { return !port.Active(); }, 5000);
        } else {
            handled.clear();
            port.WriteText("*IDN?\r\n");
            // The dialog's handler has had the whole answer.
            happened = QTest::qWaitFor([&handled] { return handled.endsWith("\r\n"); }, 5000);
        }
        return QMessageBox::Ok;
    });
    TForm_Progress dialog(&bench.Window(), files, port);
    port.SetOnRxBuf(
        [&handled, dialogHandler = port.OnRxBuf()](TVaComm* sender, const char* data, int count) {
            dialogHandler(sender, data, count);
            handled.append(data, count);
        });

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrOk));
    QVERIFY(happened);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].Text, "The file \"" + folder.filePath("gone/CALIB") + "\"cannot be created.");
    QVERIFY(!dialog.LineLost());
    QCOMPARE(dialog.FilesWritten().written, (WrittenSets{true, false, false}));
    QCOMPARE(ReadAll(folder.filePath("CONFIG")),
             QByteArray::fromStdString("; CONFIG\r\na\r\n" + constantValue("CONFIG", "a_0") +
                                       "\r\n" + constantValue("CONFIG", "a_1") +
                                       "\r\n\r\n\r\n\r\n"));
    QCOMPARE(port.Active(), !pullPlug);
}

void TestReadoutDialog::lateAnswersAtTheShippedTimings_data() {
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<QStringList>("notAvailable");
    QTest::addColumn<QStringList>("eitherWay");

    // Commands count from 1: a_0, a_1, b_0, then "*IDN?" wherever the readout sends it.
    QTest::newRow("2.5 s late: within the watchdog")
        << QStringList{"--late-answers", "2", "--late-by", "2500"} << QStringList{}
        << QStringList{};
    // So close to the watchdog that a loaded machine may still take it in time.
    QTest::newRow("3.3 s late") << QStringList{"--late-answers", "2", "--late-by", "3300"}
                                << QStringList{} << QStringList{"a_1"};
    QTest::newRow("4 s late") << QStringList{"--late-answers", "2", "--late-by", "4000"}
                              << QStringList{"a_1"} << QStringList{};
    // b_0 is given up too before a_1's answer comes; b_1's waits behind both.
    QTest::newRow("8 s late") << QStringList{"--late-answers", "2", "--late-by", "8000"}
                              << QStringList{"a_1", "b_0"} << QStringList{};
    QTest::newRow("two late in a row") << QStringList{"--late-answers", "2,3", "--late-by", "4000"}
                                       << QStringList{"a_1", "b_0"} << QStringList{};
    // b_0's answer is the only line before the marker's: it may be a_1's as well.
    QTest::newRow("an answer that never comes")
        << QStringList{"--unanswered", "2"} << QStringList{"a_1", "b_0"} << QStringList{};
}

// Late answers at line pace, with the answers behind them waiting their turn, under the shipped
// 3000 ms watchdog: every value is its own or "Not Available", never a neighbour's, and the
// dialog counts those that are not available.
void TestReadoutDialog::lateAnswersAtTheShippedTimings() {
    QFETCH(QStringList, fault);
    QFETCH(QStringList, notAvailable);
    QFETCH(QStringList, eitherWay);
    SimWindow bench(QStringList{"--device", "sg", "--idn", kIdentification, "--line-rate"} + fault);
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    const DEVICE_FILES files = SmallBackup(folder, {"b_0", "b_1", "c"});
    TForm_Progress dialog(&bench.Window(), files, bench.Window().VaComm);
    QCOMPARE(dialog.Timer_WatchDog.interval(), 3000);
    // A coarse timer may give a name up to 5 % early.
    QCOMPARE(dialog.Timer_WatchDog.timerType(), Qt::PreciseTimer);

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrOk));
    const char* sets[] = {"CONFIG", "CALIB"};
    int shownNotAvailable = 0;
    for (int s = 0; s < 2; ++s) {
        const QByteArray file = ReadAll(folder.filePath(sets[s]));
        shownNotAvailable += static_cast<int>(file.count("Not Available"));
        // Each name in doubt may be either; the file must be one of the combinations.
        QList<QByteArray> allowed;
        const qsizetype doubt = eitherWay.size();
        for (int pick = 0; pick < (1 << doubt); ++pick) {
            std::vector<std::string> values;
            for (const std::string& name : files.NameList[s]) {
                const QString shown = QString::fromStdString(name);
                const qsizetype d = eitherWay.indexOf(shown);
                const bool missing =
                    notAvailable.contains(shown) || (d >= 0 && (pick >> d & 1) != 0);
                values.push_back(missing ? "Not Available" : constantValue(sets[s], name));
            }
            allowed << QByteArray::fromStdString(BackupFileText(files, s, values));
        }
        QVERIFY2(allowed.contains(file), file.constData());
    }
    QCOMPARE(dialog.NotAvailableCount(), shownNotAvailable);
}

void TestReadoutDialog::overlongAnswer_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("givenUp");
    QTest::newRow("4096 bytes: may still be an answer") << 4096 << 0;
    QTest::newRow("4097 bytes: no answer") << 4097 << 1;
}

// Bytes without a line end, in chunks: beyond 4096 of them the name is "Not Available" at once,
// and the rest of that line, when its line end comes, is not taken for the next name's answer.
void TestReadoutDialog::overlongAnswer() {
    QFETCH(int, length);
    QFETCH(int, givenUp);
    SimWindow bench({"--device", "sg", "--silent"});
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    const DEVICE_FILES files = SmallBackup(folder, {"DevType"});
    TForm_Progress dialog(&bench.Window(), files, bench.Window().VaComm);
    int afterBytes = -1;
    int afterLineEnd = -1;
    WhenModalOpens<TForm_Progress>(this, [&](TForm_Progress& shown) {
        TVaComm& port = bench.Window().VaComm;
        const QByteArray bytes(length, 'x');
        for (qsizetype at = 0; at < bytes.size(); at += 1000)
            port.OnRxBuf()(&port, bytes.constData() + at,
                           static_cast<int>(std::min<qsizetype>(1000, bytes.size() - at)));
        afterBytes = shown.ui->ProgressBar1->value();
        port.OnRxBuf()(&port, "\r\n", 2);
        afterLineEnd = shown.ui->ProgressBar1->value();
        shown.close();
    });

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrCancel));
    QCOMPARE(afterBytes, givenUp);
    // Either the first name's answer or the line of the name given up: the second name waits for
    // its own.
    QCOMPARE(afterLineEnd, 1);
    QCOMPARE(dialog.NotAvailableCount(), givenUp);
}

// The loader that a stopped upload left running sends its start character every second (here
// every 100 ms, with the watchdog at 300 ms): no line end ever comes, and each byte would hold
// the watchdog off. Cancel still ends the readout within one watchdog interval.
void TestReadoutDialog::cancelWhileBytesComeWithoutLineEnd() {
    SimWindow bench({"--device", "sg", "--reset-delay", "0", "--start-interval", "100"});
    QVERIFY(bench.Ready());
    TVaComm& port = bench.Window().VaComm;
    port.Open();
    QVERIFY(port.WriteText("*RST\r\n"));
    QVERIFY(
        QTest::qWaitFor([&bench] { return bench.Sim().transcript().contains("loader"); }, 5000));
    QTemporaryDir folder;
    const DEVICE_FILES files = SmallBackup(folder, {"DevType"});
    TForm_Progress dialog(&bench.Window(), files, port);
    dialog.Timer_WatchDog.setInterval(300);
    int chunks = 0;
    int storedAtCancel = -1;
    bool stuck = false;
    port.SetOnRxBuf(
        [&, dialogHandler = port.OnRxBuf()](TVaComm* sender, const char* data, int count) {
            dialogHandler(sender, data, count);
            // Two watchdog intervals of bytes: the first name is still waited for.
            if (++chunks != 6)
                return;
            storedAtCancel = dialog.ui->ProgressBar1->value();
            dialog.ui->BitBtn_Cancel->click();
            QTimer::singleShot(3000, &dialog, [&] {
                stuck = true;
                dialog.close();
            });
        });

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrCancel));
    QCOMPARE(storedAtCancel, 0);
    QVERIFY2(!stuck, "Cancel was not honoured");
    // The name in progress is given up; no further query goes out.
    QCOMPARE(dialog.NotAvailableCount(), 1);
    QCOMPARE(dialog.ui->ProgressBar1->value(), 1);
}

QTEST_MAIN(TestReadoutDialog)
#include "tst_readout_dialog.moc"
