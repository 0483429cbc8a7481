// The sender against a receiver scripted byte by byte on a pty.

#include "tests/ymodem/com_port_on_pty.h"
#include "tests/ymodem/scripted_peer.h"
#include "tests/ymodem/transfer_events.h"
#include "upload/ymodem/control_chars.h"
#include "upload/ymodem/wire_trace.h"

#include <QCoreApplication>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ymodem;

namespace {

constexpr int kPort = 240;

// An application whose notify reports handler exceptions, as the program's does.
class ReportingApp : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    // Catches a std::exception that escapes an event handler, keeps its what() text in reported
    // and treats the event as unhandled, so the test process goes on running.
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QCoreApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            reported << QString::fromUtf8(error.what());
            return false;
        }
    }
    QStringList reported;
};

QByteArray Byte(std::uint8_t b) {
    return QByteArray(1, static_cast<char>(b));
}

// The expected block 0 payload is the Latin-1 name, a NUL, the size in decimal (-1 for a file that
// cannot be opened), and NUL padding to 128 bytes.
QByteArray ExpectedHeader(const QString& name, qint64 size) {
    QByteArray header = name.toLatin1() + '\0' + QByteArray::number(size);
    header.resize(128, '\0');
    return header;
}

// Collects the wire trace while it lives, with the times taken out.
class WireTraceCapture {
public:
    // Clears lines left by an earlier capture, turns on debug output for the ymodem category, and
    // installs Collect while keeping the previous handler.
    WireTraceCapture() {
        Lines().clear();
        QLoggingCategory::setFilterRules("quorlink.ymodem.debug=true");
        FPrevious = qInstallMessageHandler(&Collect);
    }
    // Restores the previous handler and resets the filter rules, so tracing is off again for the
    // tests that follow.
    ~WireTraceCapture() {
        qInstallMessageHandler(FPrevious);
        QLoggingCategory::setFilterRules({});
    }
    QStringList Taken() {
        // The copy is taken under the same lock that Collect holds while it appends.
        QMutexLocker lock(&Lock());
        return Lines();
    }

private:
    // Messages from other categories are dropped, and timings such as ", 12 ms", " (at 3 ms)" or "
    // after 5 ms" are stripped so the lines compare exactly.
    static void Collect(QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (QByteArrayView(context.category) != "quorlink.ymodem")
            return;
        static const QRegularExpression times(R"(, \d+ ms| \(at \d+ ms\)| after \d+ ms)");
        QMutexLocker lock(&Lock());
        Lines() << QString(text).remove(times);
    }
    // A message handler is a plain function with no object, so the lines and their lock live in
    // function-local statics.
    static QStringList& Lines() {
        static QStringList lines;
        return lines;
    }
    static QMutex& Lock() {
        static QMutex lock;
        return lock;
    }
    QtMessageHandler FPrevious;
};

} // namespace

class SenderTest : public QObject {
    Q_OBJECT

    // One component on a real port over a pty, the scripted receiver on the other side.
    struct Setup {
        // The default of 1025 bytes gives one full 1024-byte block and a second one holding a
        // single byte.
        explicit Setup(int fileSize = 1025) : port(kPort), peer(port.Master()) {
            content = TestPattern(fileSize);
            path = dir.filePath("image.bin");
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(content);
            // Held in a unique_ptr so a test can destroy the component mid-transfer; as the last
            // member it is also destroyed before events.
            component = std::make_unique<TVaYModem>();
            component->SetComm(&port.Comm());
            component->Files() << path;
            events.Attach(*component);
        }
        // Start character, block 0 accepted, start character again: the data
        // blocks come next.
        ReceivedFrame Handshake(std::uint8_t start = CRC_START) {
            // The start character picks the mode: NAK means checksum frames, so the frame is read
            // without CRC; 'C' and the streaming start mean CRC.
            peer.Send(Byte(start));
            ReceivedFrame header = peer.ReadFrame(start != NAK);
            // In streaming mode block 0 gets no ACK; the second start character alone calls up the
            // data blocks.
            if (start != STREAM_START)
                peer.Send(Byte(ACK));
            peer.Send(Byte(start));
            return header;
        }
        // EOT acknowledged and the closing block 0 accepted.
        void Finish() {
            // Always answers with 'C' and reads a CRC frame, so Finish fits only transfers started
            // in CRC mode.
            QCOMPARE(peer.Read(1), Byte(EOT));
            peer.Send(Byte(ACK));
            peer.Send(Byte(CRC_START));
            QCOMPARE(peer.ReadFrame(true).data, QByteArray(128, '\0'));
            peer.Send(Byte(ACK));
        }
        QTemporaryDir dir;
        ComPortOnPty port;
        ScriptedPeer peer;
        QByteArray content;
        QString path;
        TransferEvents events;
        std::unique_ptr<TVaYModem> component;
    };

private slots:
    void sendsFramedBatch_data();
    void sendsFramedBatch();
    void nakToDataBlockResendsSameBlock();
    void unexpectedReplyWithStrictFailsWithoutCancel();
    void endOfFile_data();
    void endOfFile();
    void batchEndNotAcknowledged_data();
    void batchEndNotAcknowledged();
    void receiverCancel_data();
    void receiverCancel();
    void silentReceiverCountsTimeoutsThenGivesUp();
    void cancelWhileWaiting_data();
    void cancelWhileWaiting();
    void lastAcceptedBlockIsReported_data();
    void lastAcceptedBlockIsReported();
    void executeWhileActiveRaisesAndLeavesTransfer();
    void destroyedDuringTransfer_data();
    void destroyedDuringTransfer();
    void handlerExceptionIsReportedAndTransferGoesOn();
    void closingBlockUnacknowledged_data();
    void closingBlockUnacknowledged();
    void emptyFileListEndsAtOnce();
    void unopenableFileCancels();
    void bufferOverrunCancels();
    void wireTraceIsOffByDefault();
    void wireTraceShowsBlocksRetriesAndErrors();
    void wireTraceShowsStalledReceiver();
};

void SenderTest::sendsFramedBatch_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("size");
    // Sizes sit on block edges: 1024 fills one block exactly, 1025 spills one byte, 0 sends no
    // data block, and 256*128+1 = 32769 needs 257 checksum blocks, so block 256 goes out numbered
    // 0.
    QTest::newRow("crc one full block") << int(CRC_START) << 1024;
    QTest::newRow("crc one byte into a second block") << int(CRC_START) << 1025;
    QTest::newRow("crc empty file, no data block") << int(CRC_START) << 0;
    QTest::newRow("checksum one byte") << int(NAK) << 1;
    QTest::newRow("checksum block 256 wraps") << int(NAK) << 256 * 128 + 1;
    QTest::newRow("streaming") << int(STREAM_START) << 3000;
}

void SenderTest::sendsFramedBatch() {
    QFETCH(int, start);
    QFETCH(int, size);
    // Both CRC modes, streaming included, use 1024-byte STX blocks; checksum mode uses 128-byte
    // SOH blocks.
    const bool crc = start != NAK;
    const bool streaming = start == STREAM_START;
    const int blockSize = crc ? 1024 : 128;
    Setup s(size);
    s.component->Execute();

    const ReceivedFrame header = s.Handshake(static_cast<std::uint8_t>(start));
    QCOMPARE(header.header, SOH);
    QCOMPARE(header.number, 0);
    QVERIFY(header.complementOk && header.checkOk);
    QCOMPARE(header.data, ExpectedHeader("image.bin", size));

    // Rounds up: 1025 gives (1025 + 1023) / 1024 = 2 blocks, and 0 gives none.
    const int blocks = (size + blockSize - 1) / blockSize;
    QByteArray received;
    QList<std::pair<int, int>> expectedPackets;
    for (int n = 1; n <= blocks; ++n) {
        const ReceivedFrame frame = s.peer.ReadFrame(crc);
        QCOMPARE(frame.header, blockSize == 128 ? SOH : STX);
        QCOMPARE(frame.number, n % 256);
        QVERIFY(frame.complementOk && frame.checkOk);
        received += frame.data;
        // Packet events carry the running byte count capped at the file size, so 1025 bytes gives
        // {1, 1024} and then {2, 1025}.
        expectedPackets.append({n, std::min(n * blockSize, size)});
        if (!streaming)
            s.peer.Send(Byte(ACK));
    }
    QCOMPARE(s.peer.Read(1), Byte(EOT));
    s.peer.Send(Byte(ACK));
    // The closing block 0 is requested with the same start character the batch began with.
    s.peer.Send(Byte(static_cast<std::uint8_t>(start)));
    QCOMPARE(s.peer.ReadFrame(crc).data, QByteArray(128, '\0'));
    s.peer.Send(Byte(ACK));

    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(0), 10000);
    QCOMPARE(received.left(size), s.content);
    // Everything past the file's content in the last block must be NUL padding.
    QCOMPARE(received.mid(size), QByteArray(received.size() - size, '\0'));
    QCOMPARE(s.events.fileNames, QStringList{s.path});
    QCOMPARE(s.events.fileSizes, QList<int>{size});
    QCOMPARE(s.events.packets, expectedPackets);
    QVERIFY(s.events.errors.isEmpty());
    QVERIFY(!s.component->IsActive());
}

// A NAK is counted as error -15 and the identical raw frame is sent again, and no packet event
// comes until the block is acknowledged.
void SenderTest::nakToDataBlockResendsSameBlock() {
    Setup s;
    s.component->Execute();
    s.Handshake();
    const ReceivedFrame first = s.peer.ReadFrame(true);
    s.peer.Send(Byte(NAK));
    const ReceivedFrame again = s.peer.ReadFrame(true);
    QCOMPARE(s.events.errors, (QList<std::pair<int, int>>{{-15, 1}}));
    QCOMPARE(again.raw, first.raw);
    QCOMPARE(again.number, 1);
    QVERIFY(s.events.packets.isEmpty());
    s.peer.Send(Byte(ACK));
    QCOMPARE(s.peer.ReadFrame(true).number, 2);
    s.peer.Send(Byte(ACK));
    s.Finish();
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(0), 10000);
}

void SenderTest::unexpectedReplyWithStrictFailsWithoutCancel() {
    Setup s;
    s.component->Execute();
    s.Handshake();
    s.peer.ReadFrame(true);
    // An unexpected reply to a data block ends the transfer with -5 without counting an error and
    // without the sender writing CAN.
    s.peer.Send("X");
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(-5), 10000);
    QCOMPARE(s.peer.ReadUntilQuiet(300), QByteArray());
    QVERIFY(s.events.errors.isEmpty());
}

void SenderTest::endOfFile_data() {
    QTest::addColumn<QByteArrayList>("eotReplies"); // to each EOT in turn
    QTest::addColumn<QByteArray>("beforeStart");    // then, before the closing block's 'C'
    QTest::addColumn<int>("errors");                // -16 reported that often
    const QByteArray ack = Byte(ACK);
    const QByteArray nak = Byte(NAK);
    // The first NAK to EOT and one stray extra ACK are accepted silently; a second NAK, a second
    // extra ACK or any other character is reported as -16.
    QTest::newRow("ACK") << QByteArrayList{ack} << QByteArray() << 0;
    QTest::newRow("NAK, then ACK to the repeated EOT")
        << QByteArrayList{nak, ack} << QByteArray() << 0;
    QTest::newRow("ACK and one more ACK") << QByteArrayList{ack} << ack << 0;
    QTest::newRow("NAK, ACK and one more ACK") << QByteArrayList{nak, ack} << ack << 0;
    QTest::newRow("NAK to the repeated EOT") << QByteArrayList{nak, nak, ack} << QByteArray() << 1;
    QTest::newRow("ACK and two more ACKs") << QByteArrayList{ack} << ack + ack << 1;
    QTest::newRow("other character to EOT") << QByteArrayList{"X", ack} << QByteArray() << 1;
    QTest::newRow("other character after the ACK") << QByteArrayList{ack} << QByteArray("X") << 1;
}

void SenderTest::endOfFile() {
    QFETCH(QByteArrayList, eotReplies);
    QFETCH(QByteArray, beforeStart);
    QFETCH(int, errors);
    Setup s(10);
    s.component->Execute();
    s.Handshake();
    s.peer.ReadFrame(true);
    s.peer.Send(Byte(ACK));
    for (const QByteArray& reply : eotReplies) {
        QCOMPARE(s.peer.Read(1), Byte(EOT));
        s.peer.Send(reply);
    }
    // The extra bytes arrive just ahead of the 'C' that asks for the closing block.
    s.peer.Send(beforeStart + Byte(CRC_START));
    QCOMPARE(s.peer.ReadFrame(true).data, QByteArray(128, '\0'));
    s.peer.Send(Byte(ACK));
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(0), 10000);
    // Expects errors entries, each -16 with count 1.
    QCOMPARE(s.events.errors, (QList<std::pair<int, int>>(errors, {-16, 1})));
}

void SenderTest::batchEndNotAcknowledged_data() {
    QTest::addColumn<QByteArray>("reply"); // to each closing block
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("errorCode"); // reported for each closing block but the last; 0: none
    QTest::addColumn<QByteArray>("cancel");
    const QByteArray cancel = Byte(CAN) + Byte(CAN);
    QTest::newRow("NAK each time") << Byte(NAK) << -9 << -15 << cancel;
    QTest::newRow("CAN") << Byte(CAN) << -4 << 0 << QByteArray();
}

// The image has gone out and its EOT is acknowledged, but the batch is closed only when the
// receiver accepts the empty block 0.
void SenderTest::batchEndNotAcknowledged() {
    QFETCH(QByteArray, reply);
    QFETCH(int, exitCode);
    QFETCH(int, errorCode);
    QFETCH(QByteArray, cancel);
    constexpr int maxErrors = 3;
    Setup s(10);
    s.component->SetMaxErrors(maxErrors);
    s.component->Execute();
    s.Handshake();
    s.peer.ReadFrame(true);
    s.peer.Send(Byte(ACK));
    QCOMPARE(s.peer.Read(1), Byte(EOT));
    s.peer.Send(Byte(ACK) + Byte(CRC_START));
    // With NAK the closing block is resent until the error limit is reached; CAN ends the transfer
    // after the first attempt.
    const int closingBlocks = reply == Byte(NAK) ? maxErrors : 1;
    for (int i = 0; i < closingBlocks; ++i) {
        const ReceivedFrame closing = s.peer.ReadFrame(true);
        QCOMPARE(closing.number, 0);
        QCOMPARE(closing.data, QByteArray(128, '\0'));
        s.peer.Send(reply);
    }
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(exitCode), 10000);
    QCOMPARE(s.peer.ReadUntilQuiet(200), cancel);
    QList<std::pair<int, int>> errors;
    // Failures are reported with counts 1 up to maxErrors - 1, e.g. {-15, 1}, {-15, 2}; the one
    // that reaches the limit ends the transfer with -9 instead of being reported.
    for (int count = 1; errorCode != 0 && count < maxErrors; ++count)
        errors.append({errorCode, count});
    QCOMPARE(s.events.errors, errors);
}

void SenderTest::receiverCancel_data() {
    QTest::addColumn<int>("start");
    QTest::newRow("CAN as reply to a data block") << int(CRC_START);
    QTest::newRow("CAN waiting after a streamed block") << int(STREAM_START);
}

void SenderTest::receiverCancel() {
    QFETCH(int, start);
    // 5000 bytes leave blocks still to send when the CAN arrives.
    Setup s(5000);
    s.component->Execute();
    s.peer.Send(Byte(static_cast<std::uint8_t>(start)));
    s.peer.ReadFrame(true);
    if (start == STREAM_START) {
        // Start character and CAN in one go: the CAN is buffered when block 1 has gone.
        s.peer.Send(Byte(STREAM_START) + Byte(CAN));
        QCOMPARE(s.peer.ReadFrame(true).number, 1);
    } else {
        s.peer.Send(Byte(ACK) + Byte(CRC_START));
        s.peer.ReadFrame(true);
        s.peer.Send(Byte(CAN));
    }
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(-4), 10000);
    // A cancel from the receiver is not answered with the sender's own CAN.
    QVERIFY(!s.peer.ReadUntilQuiet(300).contains(static_cast<char>(CAN)));
}

// With a 100 ms time-out and a limit of 3, two time-outs are reported as -1 and the third ends the
// transfer with -9; no start character came, so nothing was written.
void SenderTest::silentReceiverCountsTimeoutsThenGivesUp() {
    Setup s;
    s.component->SetTimeout(100);
    s.component->SetMaxErrors(3);
    s.component->Execute();
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(-9), 10000);
    QCOMPARE(s.events.errors, (QList<std::pair<int, int>>{{-1, 1}, {-1, 2}}));
    QCOMPARE(s.peer.ReadUntilQuiet(200), QByteArray());
}

void SenderTest::cancelWhileWaiting_data() {
    QTest::addColumn<bool>("afterFirstBlock");
    QTest::newRow("for the start character") << false;
    QTest::newRow("for the reply to a block") << true;
}

void SenderTest::cancelWhileWaiting() {
    QFETCH(bool, afterFirstBlock);
    Setup s;
    s.component->Execute();
    if (afterFirstBlock) {
        s.Handshake();
        QCOMPARE(s.peer.ReadFrame(true).number, 1);
    }
    // Cancel from the test thread makes the sender write CAN CAN and end once with -3.
    s.component->Cancel();
    QCOMPARE(s.peer.Read(2), Byte(CAN) + Byte(CAN));
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(-3), 10000);
    QCOMPARE(s.events.ends, 1);
    QCOMPARE(s.peer.ReadUntilQuiet(200), QByteArray());
}

void SenderTest::lastAcceptedBlockIsReported_data() {
    QTest::addColumn<bool>("streaming");
    QTest::addColumn<int>("exitCode");
    // The file loses all but its first block while that waits for its ACK;
    // blocks the sender has already read ahead still go out.
    QTest::newRow("file shrinks after an accepted block") << false << -7;
    // Cancel from the first block's event: the second block is out when the
    // worker notices it, before the third.
    QTest::newRow("cancel between streamed blocks") << true << -3;
}

// Data frames are read until one begins with CAN; the packet events must match exactly the blocks
// numbered before it.
void SenderTest::lastAcceptedBlockIsReported() {
    QFETCH(bool, streaming);
    QFETCH(int, exitCode);
    Setup s(20 * 1024);
    if (streaming) {
        // Replaces the handler, so it records the packet itself and then cancels from within the
        // first block's event.
        s.component->SetOnPacketEvent([&s](QObject*, int packet, int byteCount) {
            s.events.packets.append({packet, byteCount});
            s.component->Cancel();
        });
    }
    s.component->Execute();
    s.Handshake(streaming ? STREAM_START : CRC_START);

    QList<std::pair<int, int>> accepted;
    ReceivedFrame frame = s.peer.ReadFrame(true);
    for (; frame.header == STX; frame = s.peer.ReadFrame(true)) {
        const int n = static_cast<int>(accepted.size()) + 1;
        QCOMPARE(frame.number, n);
        accepted.append({n, n * 1024});
        if (!streaming) {
            // After each block the file is cut back to 1024 bytes, so a later read finds it short
            // and the transfer ends with -7.
            QVERIFY(QFile::resize(s.path, 1024));
            s.peer.Send(Byte(ACK));
        }
    }
    // The cancel's first CAN arrives where a frame header would, and ReadFrame returns it as the
    // header.
    QCOMPARE(frame.header, CAN);
    QCOMPARE(s.peer.Read(1), Byte(CAN));
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(exitCode), 10000);
    QVERIFY(!accepted.isEmpty());
    QCOMPARE(s.events.packets, accepted);
}

void SenderTest::executeWhileActiveRaisesAndLeavesTransfer() {
    Setup s(10);
    s.component->Execute();
    // A second Execute while active must throw EVaProtocolError with this message and leave the
    // running transfer untouched, so start and end are each counted once.
    try {
        s.component->Execute();
        QFAIL("a second Execute must raise");
    } catch (const EVaProtocolError& error) {
        QCOMPARE(QString::fromUtf8(error.what()), QString("Transfer already in progress..."));
    }
    QVERIFY(s.component->IsActive());
    s.Handshake();
    QCOMPARE(s.peer.ReadFrame(true).number, 1);
    s.peer.Send(Byte(ACK));
    s.Finish();
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(0), 10000);
    QCOMPARE(s.events.starts, 1);
    QCOMPARE(s.events.ends, 1);
}

void SenderTest::destroyedDuringTransfer_data() {
    QTest::addColumn<bool>("eventPending");
    QTest::newRow("worker waiting for a reply") << false;
    QTest::newRow("worker waiting for its packet event") << true;
}

void SenderTest::destroyedDuringTransfer() {
    QFETCH(bool, eventPending);
    Setup s;
    s.component->Execute();
    s.Handshake();
    s.peer.ReadFrame(true);
    if (eventPending) {
        // The ACK makes the worker send block 2 and hand over the packet event
        // of block 1, which this thread does not run before the component is gone.
        s.peer.Send(Byte(ACK));
        // 3 + 1024 + 2 bytes is block 2 in full: header, number, complement, 1024 data bytes and
        // two CRC bytes.
        QCOMPARE(s.peer.ReadHoldingEvents(3 + 1024 + 2).size(), 3 + 1024 + 2);
    }
    // After the component is destroyed, no end or packet event may arrive and nothing more may go
    // out on the wire.
    s.component.reset();
    QTest::qWait(300);
    QCOMPARE(s.events.ends, 0);
    QVERIFY(s.events.packets.isEmpty());
    QCOMPARE(s.peer.ReadUntilQuiet(300), QByteArray());
    // The port is still usable by its next client.
    QVERIFY(s.port.Comm().WriteText("x"));
    QCOMPARE(s.peer.Read(1), QByteArray("x"));
}

void SenderTest::handlerExceptionIsReportedAndTransferGoesOn() {
    // The cast holds because main runs the tests under ReportingApp.
    auto* app = static_cast<ReportingApp*>(QCoreApplication::instance());
    app->reported.clear();
    Setup s(10);
    s.component->SetOnPacketEvent(
        [](QObject*, int, int) { throw std::runtime_error("handler failed"); });
    s.component->Execute();
    s.Handshake();
    s.peer.ReadFrame(true);
    s.peer.Send(Byte(ACK));
    s.Finish();
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(0), 10000);
    // The handler's exception is caught by ReportingApp::notify while the transfer still ends with
    // 0.
    QTRY_COMPARE(app->reported, QStringList{"handler failed"});
}

void SenderTest::closingBlockUnacknowledged_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("exitCode");
    // Streamed blocks go unanswered, but exit code 0 says that the closing one was acknowledged.
    QTest::newRow("streaming, no reply") << int(STREAM_START) << -9;
}

void SenderTest::closingBlockUnacknowledged() {
    QFETCH(int, start);
    QFETCH(int, exitCode);
    const bool streaming = start == STREAM_START;
    Setup s(10);
    // A 200 ms time-out with a limit of one means the first time-out after the closing block ends
    // the transfer with -9.
    s.component->SetTimeout(200);
    s.component->SetMaxErrors(1);
    s.component->Execute();
    s.Handshake(static_cast<std::uint8_t>(start));
    s.peer.ReadFrame(true);
    if (!streaming)
        s.peer.Send(Byte(ACK));
    QCOMPARE(s.peer.Read(1), Byte(EOT));
    s.peer.Send(Byte(ACK) + Byte(static_cast<std::uint8_t>(start)));
    QCOMPARE(s.peer.ReadFrame(true).data, QByteArray(128, '\0'));
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(exitCode), 10000);
}

void SenderTest::emptyFileListEndsAtOnce() {
    Setup s;
    // With no files, the transfer ends with -5 and nothing is written to the port.
    s.component->Files().clear();
    s.component->Execute();
    // No batch went out, so the code that says one arrived must not come.
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(-5), 10000);
    QCOMPARE(s.peer.ReadUntilQuiet(200), QByteArray());
}

void SenderTest::unopenableFileCancels() {
    Setup s;
    const QString missing = s.dir.filePath("missing.bin");
    // A file that cannot be opened is still announced in block 0 with size -1, after which the
    // sender writes CAN CAN and ends with -12.
    s.component->Files() = QStringList{missing};
    s.component->Execute();
    const ReceivedFrame header = s.Handshake();
    QCOMPARE(header.data, ExpectedHeader("missing.bin", -1));
    QCOMPARE(s.peer.Read(2), Byte(CAN) + Byte(CAN));
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(-12), 10000);
}

void SenderTest::bufferOverrunCancels() {
    Setup s;
    // An 8-byte buffer cannot hold 16 bytes arriving at once, so the overrun ends the transfer
    // with -14 after CAN CAN.
    s.component->SetBufferSize(8);
    s.component->Execute();
    s.peer.Send(QByteArray(16, 'C'));
    QCOMPARE(s.peer.Read(2), Byte(CAN) + Byte(CAN));
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(-14), 10000);
}

void SenderTest::wireTraceIsOffByDefault() {
    QVERIFY(!lcYModemWire().isDebugEnabled());
}

void SenderTest::wireTraceShowsBlocksRetriesAndErrors() {
    WireTraceCapture trace;
    Setup s;
    s.component->Execute();
    s.Handshake();
    s.peer.ReadFrame(true);
    s.peer.Send(Byte(NAK));
    s.peer.ReadFrame(true);
    s.peer.Send(Byte(ACK));
    s.peer.ReadFrame(true);
    s.peer.Send(Byte(ACK));
    QCOMPARE(s.peer.Read(1), Byte(EOT));
    s.peer.Send(Byte(ACK) + Byte(CRC_START));
    s.peer.ReadFrame(true);
    s.peer.Send(Byte(ACK));
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(0), 10000);
    // The first NAK shows up as error -15, counted against a limit of 10, and block 1 then reports
    // retries 1.
    QCOMPARE(trace.Taken(), (QStringList{
                                "start character C",
                                "block 0, 128 bytes, reply ACK, retries 0",
                                "file " + s.path + ", 1025 bytes",
                                "start character C",
                                "error -15 (block rejected), count 1 of 10",
                                "block 1, 1024 bytes, reply ACK, retries 1",
                                "block 2, 1024 bytes, reply ACK, retries 0",
                                "EOT, reply ACK, retries 0",
                                "start character C",
                                "block 0, 128 bytes, reply ACK, retries 0",
                                "end 0 (done)",
                            }));
}

void SenderTest::wireTraceShowsStalledReceiver() {
    WireTraceCapture trace;
    Setup s;
    s.component->SetTimeout(50);
    s.component->SetMaxErrors(2);
    s.component->Execute();
    // The byte '?' (0x3f) is counted as -16; the time-out that follows reaches the limit of 2 and
    // ends the transfer with -9.
    s.peer.Send("?");
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(-9), 10000);
    QCOMPARE(trace.Taken(), (QStringList{
                                "0x3f while waiting for the start character",
                                "error -16 (unexpected character), count 1 of 2",
                                "error -1 (no byte within the time-out), count 2 of 2",
                                "end -9 (too many errors)",
                            }));
}

int main(int argc, char** argv) {
    // ReportingApp is used instead of the QTest main macro so that the handler test can read its
    // reported list.
    ReportingApp app(argc, argv);
    SenderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ymodem_sender.moc"
