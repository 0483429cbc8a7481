// The readout dialog on the window's port against the simulated instrument, with a few names
// and a short watchdog.

#include "backup_fixture.h"
#include "sim/text_protocol.h"
#include "ui_form_progress.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Two sets: "a_0", "a_1" of CONFIG and `calibNames` of CALIB, files in `folder`.
DEVICE_FILES SmallBackup(const QTemporaryDir& folder, std::vector<std::string> calibNames) {
    DEVICE_FILES files;
    files.Title = "Signal Generator Configuration Data Readout";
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
    void lateAnswerIsNotTakenForTheNextName();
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
    QCOMPARE(dialog.FilesWritten(), (WrittenSets{true, true, false}));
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
    SetMessageBoxAnswerer([&](const MessageBoxRequest& box) {
        boxes << box;
        if (pullPlug) {
            bench.Sim().pullPlug();
            // The window hears of it too and lets the port go.
            happened = QTest::qWaitFor([&port] { return !port.Active(); }, 5000);
        } else {
            port.WriteText("*IDN?\r\n");
            happened = QTest::qWaitFor(
                [&bench] { return bench.Sim().transcript().contains("tx \"SIG"); }, 5000);
            QTest::qWait(200);
        }
        return QMessageBox::Ok;
    });
    TForm_Progress dialog(&bench.Window(), files, port);

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrOk));
    QVERIFY(happened);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].Text, "The file \"" + folder.filePath("gone/CALIB") + "\"cannot be created.");
    QVERIFY(!dialog.LineLost());
    QCOMPARE(dialog.FilesWritten(), (WrittenSets{true, false, false}));
    QCOMPARE(ReadAll(folder.filePath("CONFIG")),
             QByteArray::fromStdString("; CONFIG\r\na\r\n" + constantValue("CONFIG", "a_0") +
                                       "\r\n" + constantValue("CONFIG", "a_1") +
                                       "\r\n\r\n\r\n\r\n"));
    QCOMPARE(port.Active(), !pullPlug);
}

// The second answer comes 800 ms late, at line pace, with the next answers right behind it:
// that name is "Not Available", and every other name still gets its own value.
void TestReadoutDialog::lateAnswerIsNotTakenForTheNextName() {
    SimWindow bench({"--device", "sg", "--line-rate", "--late-answers", "2", "--late-by", "800"});
    QVERIFY(bench.Ready());
    QTemporaryDir folder;
    const DEVICE_FILES files = SmallBackup(folder, {"b_0", "b_1", "c"});
    TForm_Progress dialog(&bench.Window(), files, bench.Window().VaComm);
    dialog.Timer_WatchDog.setInterval(300);
    dialog.Timer_LateAnswer.setInterval(1000);

    QCOMPARE(dialog.ShowModal(), int(TForm_Progress::mrOk));
    QCOMPARE(ReadAll(folder.filePath("CONFIG")),
             QByteArray::fromStdString("; CONFIG\r\na\r\n" + constantValue("CONFIG", "a_0") +
                                       "\r\nNot Available\r\n\r\n\r\n\r\n"));
    QCOMPARE(ReadAll(folder.filePath("CALIB")),
             QByteArray::fromStdString("; CALIB\r\nb\r\n" + constantValue("CALIB", "b_0") + "\r\n" +
                                       constantValue("CALIB", "b_1") + "\r\n\r\nc\r\n" +
                                       constantValue("CALIB", "c") + "\r\n\r\n\r\n\r\n\r\n"));
    QCOMPARE(dialog.NotAvailableCount(), 1);
    // A coarse timer may give a name up to 5 % early.
    QCOMPARE(dialog.Timer_WatchDog.timerType(), Qt::PreciseTimer);
}

QTEST_MAIN(TestReadoutDialog)
#include "tst_readout_dialog.moc"
