// The receive mode against a sender scripted byte by byte on a pty.

#include "tests/ymodem/com_port_on_pty.h"
#include "tests/ymodem/scripted_peer.h"
#include "tests/ymodem/transfer_events.h"
#include "upload/ymodem/control_chars.h"
#include "upload/ymodem/crc16.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace ymodem;

namespace {

constexpr int kPort = 242;

QByteArray Byte(std::uint8_t b) {
    return QByteArray(1, static_cast<char>(b));
}

// A 128-byte CRC block; a wrong check value on request.
QByteArray Frame(int number, QByteArray data, bool corrupt = false) {
    // Pads or truncates the payload to exactly 128 bytes before the CRC is taken, so the check
    // value always covers the whole block, NUL padding included.
    data.resize(128, '\0');
    std::uint16_t crc = Crc16Xmodem(reinterpret_cast<const std::uint8_t*>(data.constData()), 128);
    // Flipping the lowest CRC bit leaves the payload intact but makes the receiver's check fail,
    // so it must answer NAK.
    if (corrupt)
        crc ^= 1;
    // Wire layout is SOH, block number, its complement (block 1 gives 0x01 then 0xFE), 128 data
    // bytes, then the CRC high byte first.
    return Byte(SOH) + Byte(static_cast<std::uint8_t>(number)) +
           Byte(static_cast<std::uint8_t>(255 - number)) + data +
           Byte(static_cast<std::uint8_t>(crc >> 8)) + Byte(static_cast<std::uint8_t>(crc));
}

QByteArray Header(const QByteArray& name, int size) {
    // Block 0 carries the name, a NUL and the size in decimal, e.g. "a.bin", 5 gives "a.bin\0"
    // followed by "5", then NUL padding.
    return Frame(0, name + '\0' + QByteArray::number(size));
}

} // namespace

class ReceiverTest : public QObject {
    Q_OBJECT

    struct Setup {
        // Members are built in declaration order, so the folder, port and scripted peer exist
        // before the component starts receiving into the folder.
        Setup() : port(kPort), peer(port.Master()) {
            component.SetComm(&port.Comm());
            component.SetMode(tmDownload);
            component.SetTargetFolder(target.path());
            events.Attach(component);
            component.Execute();
        }
        QTemporaryDir target;
        ComPortOnPty port;
        ScriptedPeer peer;
        TVaYModem component;
        TransferEvents events;
    };

private slots:
    void rejectsBadBlockAndKeepsAnnouncedSize();
    void failure_data();
    void failure();
};

// Shows that the directory part of the sent name is dropped, that a bad block is refused, and that
// the file is cut to the size block 0 announced.
void ReceiverTest::rejectsBadBlockAndKeepsAnnouncedSize() {
    Setup s;
    QCOMPARE(s.peer.Read(1), QByteArray("C"));
    s.peer.Send(Header("../up/a.bin", 5));
    // After block 0 the receiver acknowledges it and sends 'C' again to ask for the data blocks.
    QCOMPARE(s.peer.Read(2), Byte(ACK) + "C");
    s.peer.Send(Frame(1, "hello, and padding", true));
    QCOMPARE(s.peer.Read(1), Byte(NAK));
    QCOMPARE(s.events.errors, (QList<std::pair<int, int>>{{-15, 1}}));
    s.peer.Send(Frame(1, "hello, and padding"));
    QCOMPARE(s.peer.Read(1), Byte(ACK));
    s.peer.Send(Byte(EOT));
    QCOMPARE(s.peer.Read(2), Byte(ACK) + "C");
    // An empty block 0 closes the batch.
    s.peer.Send(Frame(0, {}));
    QCOMPARE(s.peer.Read(1), Byte(ACK));

    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(0), 10000);
    const QString stored = QDir(s.target.path()).filePath("a.bin");
    QCOMPARE(s.component.Files(), QStringList{stored});
    QFile file(stored);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("hello"));
    // The packet event counts the 5 announced bytes, not the 128 bytes that arrived.
    QCOMPARE(s.events.packets, (QList<std::pair<int, int>>{{1, 5}}));
    // No other entry, such as a directory from the sent path, is left in the folder.
    QCOMPARE(QDir(s.target.path()).entryList(QDir::Files), QStringList{"a.bin"});
}

void ReceiverTest::failure_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("next"); // sent once block 0 is accepted
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("cancelSent");
    // Only a cancel from the sender ends without CAN CAN going back; every other row expects the
    // receiver to send it.
    QTest::newRow("sender cancels") << QByteArray("a.bin") << Byte(CAN) + Byte(CAN) << -4 << false;
    QTest::newRow("block out of order") << QByteArray("a.bin") << Frame(2, "x") << -5 << true;
    QTest::newRow("EOT before the announced size")
        << QByteArray("a.bin") << Byte(EOT) << -5 << true;
    // An empty next means block 0 itself is refused, so there is no ACK and 'C' to read.
    QTest::newRow("name naming no file") << QByteArray("up/..") << QByteArray() << -11 << true;
}

void ReceiverTest::failure() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, next);
    QFETCH(int, exitCode);
    QFETCH(bool, cancelSent);
    Setup s;
    QCOMPARE(s.peer.Read(1), QByteArray("C"));
    s.peer.Send(Header(name, 5));
    if (!next.isEmpty()) {
        QCOMPARE(s.peer.Read(2), Byte(ACK) + "C");
        s.peer.Send(next);
    }
    QTRY_COMPARE_WITH_TIMEOUT(s.events.exitCode, std::optional<int>(exitCode), 10000);
    // Expects exactly two CAN bytes when cancelSent is set, and otherwise nothing at all.
    QCOMPARE(s.peer.ReadUntilQuiet(200), cancelSent ? Byte(CAN) + Byte(CAN) : QByteArray());
    // Files stays empty on every failure, even when block 0 was accepted.
    QVERIFY(s.component.Files().isEmpty());
}

QTEST_GUILESS_MAIN(ReceiverTest)
#include "tst_ymodem_receiver.moc"
