// The upload without a window, on a port of the test's own, against the simulated instrument:
// a whole upload and the loader's acknowledgement, Stop's cancel, the reset watchdog, and a
// package refused before the instrument is reset.

#include "firmware_package.h"
#include "serial/com_port_table.h"
#include "tests/sim/sim_fixture.h"
#include "upload/unpack_folder_lock.h"
#include "upload/upload_exit_codes.h"
#include "upload/upload_session.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(TUploadPhase)

namespace {

constexpr int kPort = 7;
// The instrument's own line: 9600 baud 8N1.
constexpr LineSettings kOwnLine{br9600, db8, paNone, sb1};

// COM7 on the simulator's link, opened and closed as the window's port does it.
class SimPort : public TPortAccess {
public:
    explicit SimPort(const QString& link) {
        ComPortTable::Global().SetOverrides({{kPort, link}});
        FComm.SetPortNum(kPort);
        FCloseSoon.setSingleShot(true);
        FCloseSoon.setInterval(10);
        QObject::connect(&FCloseSoon, &QTimer::timeout, [this] { Close(); });
    }
    ~SimPort() override { ComPortTable::Global().SetOverrides({}); }

    TVaComm& Comm() override { return FComm; }
    int Number() const override { return kPort; }
    bool IsOpen() const override { return FOpen; }
    bool OpenForActivity(std::string* failure) override {
        FOpenedForActivity = Reopen(kOwnLine, failure);
        return FOpenedForActivity;
    }
    bool Reopen(const LineSettings& line, std::string* failure) override {
        Close();
        SetLine(FComm, line);
        try {
            FComm.Open();
        } catch (const std::exception& error) {
            if (failure != nullptr)
                *failure = error.what();
            return false;
        }
        FOpen = true;
        return true;
    }
    void Close() override {
        FOpen = false;
        FComm.Close();
    }
    void CloseSoon() override { FCloseSoon.start(); }
    void TakeOverPendingClose() override { FCloseSoon.stop(); }
    bool OpenedForActivity() const override { return FOpenedForActivity; }
    std::string TakeUnpackFolder(std::string* failure) override {
        if (!FRefusal.isEmpty()) {
            *failure = FRefusal.toStdString();
            return {};
        }
        const std::string folder = QFile::encodeName(FWork.filePath("COM07")).toStdString();
        QDir().mkpath(FWork.filePath("COM07"));
        if (const auto problem = FLock.Take(folder)) {
            *failure = *problem;
            return {};
        }
        return folder;
    }

    // Another run holds the port's folder: the reason TakeUnpackFolder gives.
    QString FRefusal;

private:
    TVaComm FComm;
    QTimer FCloseSoon;
    QTemporaryDir FWork;
    TUnpackFolderLock FLock;
    bool FOpen = false;
    bool FOpenedForActivity = false;
};

// Boxes noted instead of shown; the question about an unknown file type answered Yes.
class NotedQuestions : public TUploadQuestions {
public:
    bool ConfirmUpload(const QString& question) override {
        Boxes.append(question);
        return true;
    }
    void ShowBox(TUploadBox /*box*/, const QString& text) override { Boxes.append(text); }

    QStringList Boxes;
};

// The upload's outcome and what it showed, as a view or a run would take them.
struct UploadRecord {
    explicit UploadRecord(TUpload& upload) {
        QObject::connect(&upload, &TUpload::phaseChanged,
                         [this](TUploadPhase phase) { Phases.append(phase); });
        QObject::connect(&upload, &TUpload::messageShown,
                         [this](const QString& text) { Messages.append(text); });
        QObject::connect(&upload, &TUpload::failed,
                         [this](std::int32_t code, const std::string& cause) {
                             if (!Failure)
                                 Failure = {code, cause};
                         });
        QObject::connect(&upload, &TUpload::imageArrived, [this] { ++ImageArrived; });
        QObject::connect(&upload, &TUpload::finished, [this] { ++Finished; });
    }
    TUploadPhase Last() const { return Phases.isEmpty() ? TUploadPhase::Idle : Phases.last(); }

    QList<TUploadPhase> Phases;
    QStringList Messages;
    std::optional<std::pair<std::int32_t, std::string>> Failure;
    int ImageArrived = 0;
    int Finished = 0;
};

} // namespace

class TestUploadSession : public QObject {
    Q_OBJECT

private slots:
    void wholeUploadProvenByTheLoadersAck_data();
    void wholeUploadProvenByTheLoadersAck();
    void stopSendsTheCancel();
    void resetWatchdog_data();
    void resetWatchdog();
    void refusedPackageSendsNoReset_data();
    void refusedPackageSendsNoReset();
};

void TestUploadSession::wholeUploadProvenByTheLoadersAck_data() {
    QTest::addColumn<bool>("unattended");

    QTest::newRow("interactive: the new firmware starts") << false;
    QTest::newRow("unattended: the run ends") << true;
}

void TestUploadSession::wholeUploadProvenByTheLoadersAck() {
    QFETCH(bool, unattended);
    SimInstance sim({});
    QVERIFY(sim.ready());
    SimPort port(sim.link());
    NotedQuestions questions;
    TUpload upload(port, questions);
    upload.SetUnattended(unattended);
    upload.Timer_TransferEnd.setInterval(20);
    UploadRecord record(upload);
    const QByteArray image = FirmwareImage(20000, "9.77");
    const QString package = sim.path("rs_fw_9_77.zip");
    QVERIFY(WriteFirmwarePackage(package, image));

    upload.Start(package);
    QCOMPARE(record.Phases.mid(0, 2),
             (QList<TUploadPhase>{TUploadPhase::Resetting, TUploadPhase::Transferring}));
    QTRY_VERIFY_WITH_TIMEOUT(record.ImageArrived == 1, 40000);
    QCOMPARE(sim.nextResult(5000).value("status"), QStringLiteral("ok"));
    QFile received(sim.imagePath("run.exe"));
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), image);
    if (unattended) {
        QTRY_COMPARE(record.Finished, 1);
        QVERIFY(!record.Phases.contains(TUploadPhase::ImageArrived));
    } else {
        QTRY_VERIFY(record.Last() == TUploadPhase::ImageArrived);
        QCOMPARE(record.Messages.last(), QStringLiteral("Starting new firmware. Please wait..."));
        QCOMPARE(record.Finished, 0);
    }
    QVERIFY(record.Phases.contains(TUploadPhase::SendingImage));
    QVERIFY(!record.Failure);
    QVERIFY(questions.Boxes.isEmpty());
    // The port is the window's again, its receive handler back, still at the loader's line
    // until the new firmware is asked.
    QVERIFY(!upload.TransferActive());
    QVERIFY(upload.VaYModem.Files().isEmpty());
    QCOMPARE(port.Comm().Baudrate(), br57600);
    QCOMPARE(upload.SavedLine().baudrate, br9600);
}

// Stop in the middle of the image: the loader hears the cancel (CAN CAN), and the port goes back
// to the instrument's own line with its receive handler.
void TestUploadSession::stopSendsTheCancel() {
    SimInstance sim({"--line-rate"});
    QVERIFY(sim.ready());
    SimPort port(sim.link());
    // The window's receive handler, which the transfer holds aside.
    port.Comm().SetOnRxBuf([](TVaComm*, const char*, int) {});
    NotedQuestions questions;
    TUpload upload(port, questions);
    UploadRecord record(upload);
    const QString package = sim.path("rs_fw_9_77.zip");
    QVERIFY(WriteFirmwarePackage(package, FirmwareImage(20000, "9.77")));
    connect(&upload, &TUpload::progressShown, this, [&](int byteCount, int) {
        if (byteCount == 3 * 1024)
            QTimer::singleShot(0, &upload, &TUpload::Stop);
    });

    upload.Start(package);
    QTRY_VERIFY_WITH_TIMEOUT(record.Phases.contains(TUploadPhase::Stopping), 20000);
    QCOMPARE(sim.nextResult(5000).value("status"), QStringLiteral("sender-cancelled"));
    QTRY_VERIFY(!upload.TransferActive());
    QTRY_VERIFY(record.Last() == TUploadPhase::Idle);
    QCOMPARE(record.ImageArrived, 0);
    QVERIFY(port.Comm().OnRxBuf());
    QCOMPARE(port.Comm().Baudrate(), br9600);
    QVERIFY(upload.VaYModem.Files().isEmpty());
    QTRY_VERIFY(!port.IsOpen());
    QVERIFY(record.Messages.last().startsWith("Upload not completed"));
}

void TestUploadSession::resetWatchdog_data() {
    QTest::addColumn<bool>("unattended");

    QTest::newRow("interactive") << false;
    QTest::newRow("unattended") << true;
}

// The instrument says nothing after the reset: the watchdog ends the wait, the count-down having
// been shown; the window's port goes back to the instrument's line, an unattended run ends -3.
void TestUploadSession::resetWatchdog() {
    QFETCH(bool, unattended);
    SimInstance sim({"--silent"});
    QVERIFY(sim.ready());
    SimPort port(sim.link());
    NotedQuestions questions;
    TUpload upload(port, questions);
    upload.SetUnattended(unattended);
    UploadRecord record(upload);
    QVERIFY(port.OpenForActivity(nullptr));
    upload.RememberPortLine();
    // Waiting after the reset with the port switched to the loader's line.
    QVERIFY(port.Reopen({br57600, db8, paNone, sb1}, nullptr));
    upload.Timer_ResetTimeout.setInterval(1200);
    upload.Timer_Reset.setInterval(100);
    upload.ArmResetWatchdog();

    QTRY_VERIFY(!upload.Timer_ResetTimeout.isActive());
    QVERIFY(record.Messages.contains(QStringLiteral("Waiting for device response (1)...")));
    QVERIFY(!upload.Timer_Reset.isActive());
    if (unattended) {
        QCOMPARE(record.Failure->first, kNoAnswerAfterReset);
        QCOMPARE(record.Failure->second, "the instrument did not answer after the reset");
        QCOMPARE(record.Finished, 1);
        return;
    }
    QCOMPARE(record.Messages.last(), QStringLiteral("DEVICE DOES NOT RESPOND"));
    QVERIFY(record.Last() == TUploadPhase::Idle);
    QVERIFY(!port.IsOpen());
    QCOMPARE(port.Comm().Baudrate(), br9600);
    QVERIFY(!record.Failure);
}

void TestUploadSession::refusedPackageSendsNoReset_data() {
    QTest::addColumn<bool>("withImage");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("exitCode");

    const QString held = "COM7 is in use by another run of Quorlink.";
    QTest::newRow("no image in the package")
        << false << QString() << "Run.exe does not exist !" << int(kPackageUnusable);
    QTest::newRow("the port's folder held by another run") << true << held << held << -1;
}

// A package that cannot be used is refused before anything goes to the instrument: no "*RST".
void TestUploadSession::refusedPackageSendsNoReset() {
    QFETCH(bool, withImage);
    QFETCH(QString, refusal);
    QFETCH(QString, box);
    QFETCH(int, exitCode);
    SimInstance sim({});
    QVERIFY(sim.ready());
    SimPort port(sim.link());
    port.FRefusal = refusal;
    NotedQuestions questions;
    TUpload upload(port, questions);
    UploadRecord record(upload);
    const QString package = sim.path("rs_fw_9_77.zip");
    if (withImage)
        QVERIFY(WriteFirmwarePackage(package, FirmwareImage(2000, "9.77")));
    else
        QVERIFY(WriteZip(package, {{"readme.txt", "Release 9.77"}}));

    upload.Start(package);
    QCOMPARE(questions.Boxes, QStringList{box});
    QVERIFY(record.Failure);
    QCOMPARE(record.Failure->first, exitCode);
    QVERIFY(!record.Phases.contains(TUploadPhase::Resetting));
    QVERIFY(!upload.UnderWay());
    QVERIFY(!port.IsOpen());
    // Longer than the instrument takes to read a line.
    QTest::qWait(300);
    QVERIFY2(!sim.transcript().contains("*RST"), sim.transcript().constData());
}

QTEST_GUILESS_MAIN(TestUploadSession)
#include "tst_upload_session.moc"
