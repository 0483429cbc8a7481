// The readout dialog on the window's port against the simulated instrument, with a few names
// and a short watchdog, or the shipped one where the timing is what is tested.

#include "backup_fixture.h"
#include "sim/text_protocol.h"
#include "ui_form_progress.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The simulated Signal Generator's answer to "*IDN?".
const QString kIdentification = QStringLiteral("SIG ZENTOR SIGNAL GENERATOR,SIM");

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
    void lateAnswers_data();
    void lateAnswers();
    void readoutClosedEarlyThenRestarted_data();
    void readoutClosedEarlyThenRestarted();
    void anotherInstrumentOnTheLine();
    void overlongAnswer_data();
    void overlongAnswer();
    void bytesWithoutLineEnd_data();
    void bytesWithoutLineEnd();
};

// Answers byte by byte, 5 ms apart: each line is joined from its chunks.
void TestReadoutDialog::answersInChunksAreJoined() {
    SimWindow bench({"--device", "sg", "--chunk-answers", "1", "--chunk-gap", "5"});
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    const DEVICE_FILES files = SmallBackup(folder, {"DevType"});
    QStringList progressTexts;
    TForm_Progress dialog(&bench.Window(), files, bench.Window().PortSession().Comm());
    dialog.Timer_WatchDog.setInterval(500);
    QObject::connect(dialog.ui->ProgressBar1, &QProgressBar::valueChanged, &dialog,
                     [&] { progressTexts << dialog.ui->Label_UserInfo->text(); });

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrOk));
    QCOMPARE(dialog.NotAvailableCount(), 0);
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

// Every name becomes "Not Available" after its watchdog and the quiet wait; the readout still
// ends with OK and the files are written.
void TestReadoutDialog::silentInstrument() {
    SimWindow bench({"--device", "sg", "--silent"});
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    const DEVICE_FILES files = SmallBackup(folder, {"DevType"});
    TForm_Progress dialog(&bench.Window(), files, bench.Window().PortSession().Comm());
    dialog.Timer_WatchDog.setInterval(20);

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrOk));
    QCOMPARE(dialog.NotAvailableCount(), 3);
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
    SimWindow bench({"--device", "sg", "--chunk-answers", "2", "--chunk-gap", "10"});
    QVERIFY(bench.Ready());
    TVaComm& port = bench.Window().PortSession().Comm();
    QByteArray received;
    port.SetOnRxBuf([&](TVaComm*, const char* data, int count) { received.append(data, count); });
    bool errorSeen = false;
    port.SetOnError([&](TVaComm*, int) { errorSeen = true; });
    QTemporaryDir folder;
    std::vector<std::string> calib{"b_0", "b_1"};
    calib.resize(static_cast<std::size_t>(calibNames));
    const DEVICE_FILES files = SmallBackup(folder, calib);
    TForm_Progress dialog(&bench.Window(), files, port);
    dialog.Timer_WatchDog.setInterval(1000);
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
    TVaComm& port = bench.Window().PortSession().Comm();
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
    TForm_Progress dialog(&bench.Window(), files, bench.Window().PortSession().Comm());
    dialog.Timer_WatchDog.setInterval(200);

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
    TVaComm& port = bench.Window().PortSession().Comm();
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
    dialog.Timer_WatchDog.setInterval(300);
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

void TestReadoutDialog::lateAnswers_data() {
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<QStringList>("notAvailable");

    // With a 500 ms watchdog an answer is placed when it comes within 1000 ms of its query.
    // Commands count from 1: "*IDN?" at the start, then each name's query and "*IDN?": a_0 2
    // and 3, a_1 4 and 5, b_0 6 and 7, b_1 8 and 9, c 10 and 11.
    const QList<std::pair<const char*, QStringList>> orders{{"in order", {}},
                                                            {"*IDN? first", {"--idn-first"}}};
    for (const auto& [order, option] : orders) {
        const auto row = [&](const char* name) {
            return &QTest::newRow(qPrintable(QString(name) + ", " + order));
        };
        *row("250 ms late: within the watchdog")
            << option + QStringList{"--late-answers", "4", "--late-by", "250"} << QStringList{};
        // Given up, then filled when the answer comes while the line is not yet quiet.
        *row("700 ms late: after the watchdog")
            << option + QStringList{"--late-answers", "4", "--late-by", "700"} << QStringList{};
        *row("two late in a row") << option +
                                         QStringList{"--late-answers", "4,6", "--late-by", "700"}
                                  << QStringList{};
        // The marker's answer is the only line: it may be the value's.
        *row("an answer that never comes")
            << option + QStringList{"--unanswered", "4"} << QStringList{"a_1"};
        // A check confirms the instrument, and the lone line is the value.
        *row("a marker that is never answered")
            << option + QStringList{"--unanswered", "5"} << QStringList{};
        *row("a value that reads like the identification line")
            << option +
                   QStringList{
                       "--idn",          QString::fromStdString(constantValue("CONFIG", "a_1")),
                       "--late-answers", "4",
                       "--late-by",      "700"}
            << QStringList{};
    }
}

// Late and missing answers at line pace, under both answer orders: every value is its own or
// "Not Available", never a neighbour's, and the dialog counts those that are not available.
void TestReadoutDialog::lateAnswers() {
    QFETCH(QStringList, fault);
    QFETCH(QStringList, notAvailable);
    SimWindow bench(QStringList{"--device", "sg", "--line-rate"} + fault);
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    DEVICE_FILES files = SmallBackup(folder, {"b_0", "b_1", "c"});
    if (const qsizetype idn = fault.indexOf("--idn"); idn >= 0)
        files.IdentificationLine = fault[idn + 1].toStdString();
    TForm_Progress dialog(&bench.Window(), files, bench.Window().PortSession().Comm());
    dialog.Timer_WatchDog.setInterval(500);
    QCOMPARE(dialog.AnswerBoundMs(), 1000);
    // A coarse timer may give a name up to 5 % early.
    QCOMPARE(dialog.Timer_WatchDog.timerType(), Qt::PreciseTimer);

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrOk));
    const char* sets[] = {"CONFIG", "CALIB"};
    for (int s = 0; s < 2; ++s) {
        std::vector<std::string> values;
        for (const std::string& name : files.NameList[s])
            values.push_back(notAvailable.contains(QString::fromStdString(name))
                                 ? "Not Available"
                                 : constantValue(sets[s], name));
        QCOMPARE(ReadAll(folder.filePath(sets[s])),
                 QByteArray::fromStdString(BackupFileText(files, s, values)));
    }
    QCOMPARE(dialog.NotAvailableCount(), notAvailable.size());
}

void TestReadoutDialog::readoutClosedEarlyThenRestarted_data() {
    QTest::addColumn<QStringList>("order");
    QTest::newRow("in order") << QStringList{};
    QTest::newRow("*IDN? first") << QStringList{"--idn-first"};
}

// A readout is closed while its first answer is 800 ms late, and the next starts at once: what
// the first one was owed is dropped, and every name of the second gets its own value.
void TestReadoutDialog::readoutClosedEarlyThenRestarted() {
    QFETCH(QStringList, order);
    SimWindow bench(QStringList{"--device", "sg", "--late-answers", "2", "--late-by", "800"} +
                    order);
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    DEVICE_FILES first = SmallBackup(folder, {"x"});
    first.NameList[0] = {"y_0", "y_1"};
    {
        TForm_Progress dialog(&bench.Window(), first, bench.Window().PortSession().Comm());
        dialog.Timer_WatchDog.setInterval(500);
        WhenModalOpens<TForm_Progress>(this, [&bench](TForm_Progress& shown) {
            QVERIFY(QTest::qWaitFor([&bench] { return bench.ConstantQueries() == 1; }, 5000));
            shown.close();
        });
        QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrCancel));
    }
    const DEVICE_FILES second = SmallBackup(folder, {"b_0"});
    TForm_Progress dialog(&bench.Window(), second, bench.Window().PortSession().Comm());
    dialog.Timer_WatchDog.setInterval(500);

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrOk));
    QVERIFY(bench.Sim().transcript().contains("tx \"" + constantValue("CONFIG", "y_0")));
    QCOMPARE(dialog.NotAvailableCount(), 0);
    QCOMPARE(ReadAll(folder.filePath("CONFIG")),
             QByteArray::fromStdString("; CONFIG\r\na\r\n" + constantValue("CONFIG", "a_0") +
                                       "\r\n" + constantValue("CONFIG", "a_1") +
                                       "\r\n\r\n\r\n\r\n"));
}

// The instrument on the line is not the one the window identified: the readout asks nothing,
// says so and ends.
void TestReadoutDialog::anotherInstrumentOnTheLine() {
    SimWindow bench({"--device", "sg", "--idn", "SIG ZENTOR SIGNAL GENERATOR,OTHER"});
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    const DEVICE_FILES files = SmallBackup(folder, {"b_0"});
    TForm_Progress dialog(&bench.Window(), files, bench.Window().PortSession().Comm());
    dialog.Timer_WatchDog.setInterval(200);

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrCancel));
    QVERIFY(dialog.OtherInstrument());
    QCOMPARE(bench.ConstantQueries(), 0);
    QCOMPARE(bench.Fixture().MessageBoxes.size(), 1);
    QCOMPARE(bench.Fixture().MessageBoxes[0].Icon, QMessageBox::Warning);
    QVERIFY(bench.Fixture().MessageBoxes[0].Text.contains(kIdentification));
    QVERIFY(!QFile::exists(folder.filePath("CONFIG")));
}

void TestReadoutDialog::overlongAnswer_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("kept");
    QTest::newRow("4096 bytes: an answer") << 4096 << true;
    QTest::newRow("4097 bytes: no answer") << 4097 << false;
}

// A first answer of 4096 bytes is a value; one byte more is "Not Available", and the next name
// gets its own answer.
void TestReadoutDialog::overlongAnswer() {
    QFETCH(int, length);
    QFETCH(bool, kept);
    SimWindow bench({"--device", "sg", "--silent"});
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    const DEVICE_FILES files = SmallBackup(folder, {"DevType"});
    TForm_Progress dialog(&bench.Window(), files, bench.Window().PortSession().Comm());
    dialog.Timer_WatchDog.setInterval(100);
    TVaComm& port = bench.Window().PortSession().Comm();
    const QByteArray identification = kIdentification.toLatin1() + "\r\n";
    const auto send = [&port](const QByteArray& bytes) {
        for (qsizetype at = 0; at < bytes.size(); at += 1000)
            port.OnRxBuf()(&port, bytes.constData() + at,
                           static_cast<int>(std::min<qsizetype>(1000, bytes.size() - at)));
    };
    // The start's check and the first name's window get their answers; the rest is silence.
    int progressAtStart = -1;
    QTimer::singleShot(50, &dialog, [&] { send(identification); });
    QTimer::singleShot(300, &dialog, [&] {
        progressAtStart = dialog.ui->ProgressBar1->value();
        send(QByteArray(length, 'x') + "\r\n" + identification);
    });

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrOk));
    QCOMPARE(progressAtStart, 0);
    QCOMPARE(dialog.NotAvailableCount(), kept ? 2 : 3);
    QCOMPARE(ReadAll(folder.filePath("CONFIG"))
                 .startsWith("; CONFIG\r\na\r\n" +
                             (kept ? QByteArray(length, 'x') : "Not Available") +
                             "\r\nNot Available\r\n"),
             true);
}

void TestReadoutDialog::bytesWithoutLineEnd_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("to the end") << false;
    QTest::newRow("Cancel") << true;
}

// The loader that a stopped upload left running sends its start character every 100 ms (every
// second on the real one): no line end ever comes. Each name still ends three watchdog intervals
// after its query at the latest, and Cancel ends the readout within one interval.
void TestReadoutDialog::bytesWithoutLineEnd() {
    QFETCH(bool, cancel);
    SimWindow bench({"--device", "sg", "--reset-delay", "0", "--start-interval", "100"});
    QVERIFY(bench.Ready());
    TVaComm& port = bench.Window().PortSession().Comm();
    port.Open();
    QVERIFY(port.WriteText("*RST\r\n"));
    QVERIFY(
        QTest::qWaitFor([&bench] { return bench.Sim().transcript().contains("loader"); }, 5000));
    QTemporaryDir folder;
    const DEVICE_FILES files = SmallBackup(folder, {"DevType"});
    TForm_Progress dialog(&bench.Window(), files, port);
    dialog.Timer_WatchDog.setInterval(300);
    QElapsedTimer clock;
    clock.start();
    qint64 cancelledAt = -1;
    if (cancel) {
        // Past the start's check, in the first name's window.
        QTimer::singleShot(1000, &dialog, [&] {
            cancelledAt = clock.elapsed();
            dialog.ui->BitBtn_Cancel->click();
        });
    }
    QTimer::singleShot(10000, &dialog, [&dialog] { dialog.close(); });

    const int result = dialog.ShowModal();
    const qint64 took = clock.elapsed();
    QCOMPARE(dialog.NotAvailableCount(), dialog.ui->ProgressBar1->value() + (cancel ? 0 : 1));
    if (cancel) {
        QCOMPARE(result, int(TForm_Progress::mrCancel));
        QVERIFY2(took - cancelledAt <= 300 + 200, qPrintable(QString::number(took - cancelledAt)));
        return;
    }
    // A check and three names, each at most 900 ms.
    QCOMPARE(result, int(TForm_Progress::mrOk));
    QVERIFY2(took < 4 * 900 + 500, qPrintable(QString::number(took)));
    QCOMPARE(dialog.NotAvailableCount(), 3);
}

QTEST_MAIN(TestReadoutDialog)
#include "tst_readout_dialog.moc"
