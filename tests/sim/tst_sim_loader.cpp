/*
 * Drives the simulated instrument's loader end to end. Most tests write an image into files_,
 * start a SimInstance with loader options, open a TestLine on its link at 9600 baud, put the
 * instrument into its loader, and then either run sb on the link or write hand-built frames.
 * Outcomes are read from four places: the key/value result from nextResult, the simulator's
 * transcript, the image stored under imagePath, and the bytes that come back on the line. Each
 * test builds its own simulator, so files_ is the only state the tests share.
 */
#include "sim_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// The loader of the simulated instrument, with lrzsz's sb as the sender: images kept intact,
// the new firmware's version, and the loader's faults.
class TestSimLoader : public QObject {
    Q_OBJECT

private slots:
    void sbUploadKeepsTheImage_data();
    void sbUploadKeepsTheImage();
    void resultLineDescribesTheImage();
    void newFirmwareVersionComesFromTheImage_data();
    void newFirmwareVersionComesFromTheImage();
    void faultsDuringUpload_data();
    void faultsDuringUpload();
    void hangUpClosesTheLine();
    void senderCancelEndsTheBatchAndTheLoaderAsksAgain();
    void loaderListensAt57600Only();
    void loaderIsUnreadableAtOtherSettings_data();
    void loaderIsUnreadableAtOtherSettings();
    void silentLoaderNeverAsks();
    void receiverChecksEveryBlock_data();
    void receiverChecksEveryBlock();
    void pacedUploadTakesTheLineTime();

private:
    // Holds the images handed to sb. Every test reuses names such as run.exe, so each one writes
    // its file afresh before starting the simulator.
    QTemporaryDir files_;
};

namespace {

// Options prepended to most simulator command lines. Tests that need other timings, such as a
// reset delay of 0, pass a full list of their own instead.
const QStringList kQuickLoader = {"--start-interval", "200", "--reset-delay", "100"};

// The same size and seed always give the same bytes. receiverChecksEveryBlock relies on this to
// rebuild its expected image from seeds 1 and 2 rather than keeping the blocks it sent.
QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    // Uninitialized is enough because the loop overwrites every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = static_cast<char>(random.bounded(256));
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // True only when the file opened and every byte was written, so a short write also fails the
    // caller's QVERIFY.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A 128-byte block in checksum mode, optionally damaged.
QByteArray block(int number, QByteArray data, bool badComplement = false, int checkOffset = 0) {
    // The payload is always 128 bytes: short data is padded with zero bytes and longer data is
    // cut.
    data.resize(128, '\0');
    // A nonzero checkOffset shifts the sum away from the true one. For example, offset 1 gives a
    // sum one higher, modulo 256, than the data bytes alone.
    char sum = static_cast<char>(checkOffset);
    for (char b : data)
        sum = static_cast<char>(sum + b);
    // The complement is normally 255 minus the number; for block 1 that is 254. badComplement
    // sends the number itself, so block 1 goes out as 1, 1.
    const char complement = static_cast<char>(badComplement ? number : 255 - number);
    // The frame is the 0x01 header byte, number, complement, 128 data bytes and the one-byte sum:
    // 132 bytes in all.
    return QByteArray(1, '\x01') + char(number) + complement + data + sum;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // An unopenable file reads as the text <missing>, so a missing image fails even the 0-byte
    // case, where an empty read would have matched.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Each size runs once with 1k blocks (sb -k) and once with 128-byte blocks. Sizes 0 and 1, exactly
// one 1k block and one byte over it test the last-block edges, and 300000 bytes make a long batch.
// The checksum rows expect NAK instead of C as the start character.
void TestSimLoader::sbUploadKeepsTheImage_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QStringList>("sbFlags");
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<char>("startChar");

    for (qsizetype size : {0, 1, 1024, 1025, 300000}) {
        QTest::addRow("%lld bytes, 1k blocks", static_cast<long long>(size))
            << size << QStringList{"--ymodem", "-k"} << QStringList{} << "crc" << 'C';
        QTest::addRow("%lld bytes, 128 blocks", static_cast<long long>(size))
            << size << QStringList{"--ymodem"} << QStringList{} << "crc" << 'C';
    }
    QTest::newRow("checksum, 128 blocks")
        << qsizetype(3000) << QStringList{"--ymodem"} << QStringList{"--checksum-start"}
        << "checksum" << '\x15';
    QTest::newRow("checksum, 1k blocks") << qsizetype(3000) << QStringList{"--ymodem", "-k"}
                                         << QStringList{"--checksum-start"} << "checksum" << '\x15';
}

void TestSimLoader::sbUploadKeepsTheImage() {
    QFETCH(qsizetype, size);
    QFETCH(QStringList, sbFlags);
    QFETCH(QStringList, simArgs);
    QFETCH(QString, mode);
    QFETCH(char, startChar);
    const QString image = files_.filePath("run.exe");
    // Seeding with size + 1 gives each size its own content that stays the same across runs.
    const QByteArray bytes = randomBytes(size, static_cast<quint32>(size) + 1);
    QVERIFY(writeFile(image, bytes));
    SimInstance sim(kQuickLoader + simArgs);
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), 9600));
    // The checksum rows pass NAK here, matching the start character the loader sends in that mode.
    QVERIFY(resetIntoLoader(sim, line, 9600, startChar));

    // The result is read only after sb exits with 0. The mode key reports the loader's check
    // method, crc or checksum, whatever block size sb used.
    QCOMPARE(runSb(sim.link(), image, sbFlags), 0);
    const auto result = sim.nextResult();
    QCOMPARE(result.value("status"), QString("ok"));
    QCOMPARE(result.value("file"), QString("run.exe"));
    QCOMPARE(result.value("size"), QString::number(size));
    QCOMPARE(result.value("mode"), mode);
    // The stored image must match byte for byte. In the 0-byte row it must exist and be empty.
    QVERIFY(readFile(sim.imagePath("run.exe")) == bytes);
}

// The nine ASCII digits are the image so that crc32 can be compared with a fixed value. announced
// must equal the file's 9 bytes, no NAK may occur, and the version is '-' because the image
// carries no marker.
void TestSimLoader::resultLineDescribesTheImage() {
    const QString image = files_.filePath("check.bin");
    QVERIFY(writeFile(image, "123456789"));
    SimInstance sim(kQuickLoader);
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), 9600));
    QVERIFY(resetIntoLoader(sim, line));
    QCOMPARE(runSb(sim.link(), image, {"--ymodem", "-k"}), 0);
    const auto result = sim.nextResult();
    QCOMPARE(result.value("file"), QString("check.bin"));
    QCOMPARE(result.value("announced"), QString("9"));
    QCOMPARE(result.value("crc32"), QString("cbf43926")); // the standard check value
    QCOMPARE(result.value("naks"), QString("0"));
    QCOMPARE(result.value("version"), QString("-"));
}

void TestSimLoader::newFirmwareVersionComesFromTheImage_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("resultVersion");
    QTest::addColumn<QByteArray>("answer");

    // Any chance occurrence of the marker's uppercase prefix in the filler is lowered, so the only
    // marker the loader can find is the one a row inserts.
    const QByteArray filler = randomBytes(5000, 9).replace("QUORLINK", "quorlink");
    // The rows cover a marker followed by a zero byte and a marker at the very end of the image.
    // In the third, the version stops before the A, so 9.61A7 gives 9.61. Without a marker the
    // result shows '-' and the running firmware still answers 9.50.
    QTest::newRow("marker inside the image")
        << filler + "QUORLINK-FW-VERSION=9.61" + QByteArray(1, '\0') + filler << "9.61"
        << QByteArray("9.61\r\n");
    QTest::newRow("marker at the end") << filler + "QUORLINK-FW-VERSION=10.2"
                                       << "10.2" << QByteArray("10.2\r\n");
    QTest::newRow("text after the version")
        << filler + "QUORLINK-FW-VERSION=9.61A7\x01" + filler << "9.61" << QByteArray("9.61\r\n");
    QTest::newRow("no marker: version stays") << filler << "-" << QByteArray("9.50\r\n");
}

void TestSimLoader::newFirmwareVersionComesFromTheImage() {
    QFETCH(QByteArray, image);
    QFETCH(QString, resultVersion);
    QFETCH(QByteArray, answer);
    const QString path = files_.filePath("run.exe");
    QVERIFY(writeFile(path, image));
    SimInstance sim(kQuickLoader + QStringList{"--boot-delay", "100"});
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), 9600));
    QVERIFY(resetIntoLoader(sim, line));
    QCOMPARE(runSb(sim.link(), path, {"--ymodem", "-k"}), 0);
    QCOMPARE(sim.nextResult().value("version"), resultVersion);
    // The query waits until the transcript shows the firmware running, because bytes sent at 9600
    // while the loader runs are lost.
    QTRY_VERIFY_WITH_TIMEOUT(sim.transcript().contains(" firmware "), 10000);

    // Back at the instrument's own 9600 baud, leftovers from the upload are dropped so that
    // readAnswer sees only the version answer.
    line.setLine(9600);
    line.discardInput();
    line.write("SYST:VERS?\r\n");
    QCOMPARE(line.readAnswer(), answer);
}

// minNaks and maxNaks bound the result's NAK count: exactly 2 for the two refused blocks, exactly
// 1 for the refused first EOT, 1 to 1000 for the random faults, and 0 when the receiver cancels.
// event is text the transcript must contain.
void TestSimLoader::faultsDuringUpload_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("sbSucceeds");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("minNaks");
    QTest::addColumn<int>("maxNaks");
    QTest::addColumn<QByteArray>("event");

    QTest::newRow("nak at chosen blocks") << QStringList{"--nak-blocks", "2,5"} << true << "ok" << 2
                                          << 2 << QByteArray("block 5 refused on purpose");
    QTest::newRow("nak to the first eot") << QStringList{"--nak-first-eot"} << true << "ok" << 1
                                          << 1 << QByteArray("eot refused on purpose");
    // With seed 3 the drops and flips are the same on every run; minNaks of 1 and the event
    // "error: " require at least one of them to hit.
    QTest::newRow("drops and flips")
        << QStringList{"--drop-rate", "0.0001", "--flip-rate",    "0.0001",
                       "--seed",      "3",      "--byte-timeout", "100"}
        << true << "ok" << 1 << 1000 << QByteArray("error: ");
    QTest::newRow("cancel at a block")
        << QStringList{"--can-block", "3"} << false << "receiver-cancelled" << 0 << 0
        << QByteArray("block 3 cancelled on purpose");
}

void TestSimLoader::faultsDuringUpload() {
    QFETCH(QStringList, simArgs);
    QFETCH(bool, sbSucceeds);
    QFETCH(QString, status);
    QFETCH(int, minNaks);
    QFETCH(int, maxNaks);
    QFETCH(QByteArray, event);
    const QString path = files_.filePath("run.exe");
    const QByteArray bytes = randomBytes(50000, 5);
    QVERIFY(writeFile(path, bytes));
    SimInstance sim(kQuickLoader + simArgs);
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), 9600));
    QVERIFY(resetIntoLoader(sim, line));

    // Only success or failure is compared, because the cancel row needs sb to fail but accepts any
    // nonzero exit code.
    QCOMPARE(runSb(sim.link(), path, {"--ymodem", "-k"}) == 0, sbSucceeds);
    const auto result = sim.nextResult();
    QCOMPARE(result.value("status"), status);
    const int naks = result.value("naks").toInt();
    QVERIFY2(naks >= minNaks && naks <= maxNaks, qPrintable(result.value("naks")));
    QVERIFY(sim.transcript().contains(event));
    // A cancelled batch must leave no partial image behind; a completed one must equal the source
    // bytes.
    if (sbSucceeds)
        QVERIFY(readFile(sim.imagePath("run.exe")) == bytes);
    else
        QVERIFY(!QFile::exists(sim.imagePath("run.exe")));
}

void TestSimLoader::hangUpClosesTheLine() {
    const QString path = files_.filePath("run.exe");
    QVERIFY(writeFile(path, randomBytes(20000, 6)));
    SimInstance sim(kQuickLoader + QStringList{"--hangup-after-block", "2"});
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), 9600));
    QVERIFY(resetIntoLoader(sim, line));

    // After the hangup at block 2, sb has to fail and the result must count the two blocks
    // received.
    QVERIFY(runSb(sim.link(), path, {"--ymodem", "-k"}) != 0);
    const auto result = sim.nextResult();
    QCOMPARE(result.value("status"), QString("hangup"));
    QCOMPARE(result.value("blocks"), QString("2"));
    // The simulator must end on its own with exit code 0 and remove the link path.
    QVERIFY(sim.process().waitForFinished(10000));
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!QFile::exists(sim.link()));
    char c;
    QVERIFY(::read(line.fd(), &c, 1) <= 0); // end of file or EIO: nobody on the other side
}

void TestSimLoader::senderCancelEndsTheBatchAndTheLoaderAsksAgain() {
    SimInstance sim(kQuickLoader);
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), 9600));
    QVERIFY(resetIntoLoader(sim, line));
    // Two CAN bytes sent straight after the reset end the batch before any header block, so the
    // result names no file.
    line.write("\x18\x18");
    const auto result = sim.nextResult();
    QCOMPARE(result.value("status"), QString("sender-cancelled"));
    QCOMPARE(result.value("file"), QString("-"));
    // Start characters queued before the cancel are dropped, so only a C sent afterwards satisfies
    // waitFor.
    line.discardInput();
    QVERIFY(line.waitFor('C', 10000));
}

// Bytes sent to the loader at the instrument's own rate are lost: the cancel sent at 9600 does
// nothing, the one sent at 57600 ends the batch, and it is the first result.
void TestSimLoader::loaderListensAt57600Only() {
    SimInstance sim(kQuickLoader);
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), 9600));
    QVERIFY(resetIntoLoader(sim, line));
    // Whatever setting resetIntoLoader left, the first cancel is sent at 9600.
    line.setLine(9600);
    line.write("\x18\x18");
    // The test waits for the simulator to log the loss before switching rates, so the second
    // cancel cannot be confused with the first.
    QTRY_VERIFY_WITH_TIMEOUT(sim.transcript().contains("loader lost bytes sent at 9600 baud"),
                             10000);
    line.setLine(57600);
    line.write("\x18\x18");
    QCOMPARE(sim.nextResult().value("status"), QString("sender-cancelled"));
    // A single RESULT line proves the cancel sent at 9600 produced no result of its own.
    QCOMPARE(sim.transcript().count("RESULT"), 1);
}

// The rows differ from the loader's 57600 baud, one stop bit, once in baud rate and once only in
// stop bits.
void TestSimLoader::loaderIsUnreadableAtOtherSettings_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("still at the instrument's 9600") << 9600 << 1;
    QTest::newRow("57600 with two stop bits") << 57600 << 2;
}

// A client that stays at other settings after *RST hears no start character, only garbage; at
// the loader's own settings it hears the next one.
void TestSimLoader::loaderIsUnreadableAtOtherSettings() {
    QFETCH(int, baud);
    QFETCH(int, stopBits);
    SimInstance sim({"--start-interval", "100", "--reset-delay", "0"});
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), 9600));
    // The reset is sent as a plain *RST so that the line changes only to the row's settings.
    line.write("*RST\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(sim.transcript().contains("loader started"), 10000);
    line.setLine(baud, stopBits);
    line.discardInput();
    const QByteArray heard = line.readFor(1000);
    // Something must be heard, and every byte must be 0x80 or above, so none of it can read as C.
    QVERIFY(!heard.isEmpty());
    for (char c : heard)
        QVERIFY2(static_cast<unsigned char>(c) >= 0x80, heard.toHex().constData());
    // At 57600 with one stop bit, the next start character must arrive as C within 5000 ms.
    line.setLine(57600);
    QVERIFY(line.waitFor('C', 5000));
}

void TestSimLoader::silentLoaderNeverAsks() {
    SimInstance sim({"--silent-loader", "--reset-delay", "0", "--start-interval", "100"});
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), 9600));
    line.write("*RST\r\n");
    // Waiting for "loader started" first ensures the 1500 ms empty read falls while the loader is
    // running.
    QTRY_VERIFY_WITH_TIMEOUT(sim.transcript().contains("loader started"), 10000);
    QCOMPARE(line.readFor(1500), QByteArray());
}

// Every row starts after the header block for run.exe of 200 bytes has been accepted. frames[i]
// must be answered by exactly replies[i], and a row ends with either the batch status or silence.
void TestSimLoader::receiverChecksEveryBlock_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QByteArrayList>("frames");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<QString>("status"); // of the batch; empty when it goes on

    // A sender that has seen the start character answers it at once: a second one, sent while
    // its first block is under way, would arrive where the sender expects that block's ACK.
    QTest::newRow("no second start character inside a batch")
        << QStringList{} << QByteArrayList{} << QByteArrayList{} << "";
    const QByteArray one = randomBytes(128, 1);
    const QByteArray two = randomBytes(128, 2);
    const QByteArray ack("\x06"), nak("\x15");
    // Both copies of block 1 get ACK. At EOT the loader answers ACK and then NAK for the next
    // header, and the empty block 0 closes the batch.
    QTest::newRow("a repeated block is acknowledged but kept once")
        << QStringList{}
        << QByteArrayList{block(1, one), block(1, one), block(2, two), "\x04",
                          block(0, QByteArray())}
        << QByteArrayList{ack, ack, ack, ack + nak, ack} << "ok";
    // A wrong complement, or a sum one too high, gets NAK; the same block resent intact gets ACK
    // and the batch goes on.
    QTest::newRow("bad complement")
        << QStringList{} << QByteArrayList{block(1, one, true), block(1, one)}
        << QByteArrayList{nak, ack} << "";
    QTest::newRow("bad checksum") << QStringList{}
                                  << QByteArrayList{block(1, one, false, 1), block(1, one)}
                                  << QByteArrayList{nak, ack} << "";
    // The batch is cancelled and the loader asks for a new one.
    QTest::newRow("block out of sequence")
        << QStringList{} << QByteArrayList{block(1, one), block(3, two)}
        << QByteArrayList{ack, "\x18\x18" + nak} << "failed";
    // Blocks 1 and 2 plus EOT, which the loader answers with ACK and then NAK for the next header.
    const QByteArrayList wholeFile{block(1, one), block(2, two), "\x04"};
    // With nak, every closing block gets NAK and the loader keeps waiting. With can, the first
    // closing block gets two CANs and NAK, and the batch ends as receiver-cancelled.
    QTest::newRow("closing block refused each time")
        << QStringList{"--refuse-batch-end", "nak"}
        << wholeFile + QByteArrayList{block(0, QByteArray()), block(0, QByteArray())}
        << QByteArrayList{ack, ack, ack + nak, nak, nak} << "";
    // The batch is not closed: the firmware does not start, the loader asks for a new batch.
    QTest::newRow("closing block cancelled")
        << QStringList{"--refuse-batch-end", "can"}
        << wholeFile + QByteArrayList{block(0, QByteArray())}
        << QByteArrayList{ack, ack, ack + nak, "\x18\x18" + nak} << "receiver-cancelled";
}

void TestSimLoader::receiverChecksEveryBlock() {
    QFETCH(QStringList, faults);
    QFETCH(QByteArrayList, frames);
    QFETCH(QByteArrayList, replies);
    QFETCH(QString, status);
    SimInstance sim(QStringList{"--checksum-start", "--reset-delay", "0", "--byte-timeout", "100",
                                "--start-interval", "100"} +
                    faults);
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), 9600));
    QVERIFY(resetIntoLoader(sim, line, 9600, '\x15'));
    // The header block carries the file name, a zero byte and the size 200 as text.
    line.write(block(0, QByteArray("run.exe") + '\0' + "200"));
    // ACK accepts the header and a single NAK asks for block 1. The row with no frames then checks
    // that no second NAK follows.
    QCOMPARE(line.readBytes(2), QByteArray("\x06\x15"));
    for (qsizetype i = 0; i < frames.size(); ++i) {
        line.write(frames[i]);
        QCOMPARE(line.readBytes(replies[i].size()), replies[i]);
    }
    if (status.isEmpty()) {
        QCOMPARE(line.readFor(1000), QByteArray()); // nothing more while the block is awaited
        return;
    }
    const auto result = sim.nextResult();
    QCOMPARE(result.value("status"), status);
    // The image is the first 200 of the 256 bytes sent, rebuilt from the same seeds; the repeated
    // block 1 must appear only once.
    if (status == "ok")
        QVERIFY(readFile(sim.imagePath("run.exe")) ==
                (randomBytes(128, 1) + randomBytes(128, 2)).left(200));
}

void TestSimLoader::pacedUploadTakesTheLineTime() {
    const QString path = files_.filePath("run.exe");
    const QByteArray bytes = randomBytes(20480, 8);
    QVERIFY(writeFile(path, bytes));
    SimInstance sim(kQuickLoader + QStringList{"--line-rate"});
    QVERIFY(sim.ready());
    TestLine line;
    QVERIFY(line.open(sim.link(), 9600));
    QVERIFY(resetIntoLoader(sim, line));
    QElapsedTimer clock;
    // The clock starts after the reset, so only sb's transfer is timed.
    clock.start();
    QCOMPARE(runSb(sim.link(), path, {"--ymodem", "-k"}), 0);
    // 20 data blocks of 1029 bytes at 5760 bytes per second, whatever the rest costs.
    QVERIFY2(clock.elapsed() >= 20 * 1029 * 1000 / 5760,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(sim.nextResult().value("status"), QString("ok"));
    QVERIFY(readFile(sim.imagePath("run.exe")) == bytes);
}

QTEST_GUILESS_MAIN(TestSimLoader)
#include "tst_sim_loader.moc"
