// Our sender into lrzsz's rb and lrzsz's sb into our receiver, the component on
// a real port over a pty, with files that arrive byte for byte or not at all.
//
// rb's YMODEM receiver only ever asks for CRC mode (it sends 'C' and never
// falls back to NAK), so checksum mode is proven by the scripted receiver.

#include "tests/ymodem/byte_relay.h"
#include "tests/ymodem/com_port_on_pty.h"
#include "tests/ymodem/peer_process.h"
#include "tests/ymodem/scripted_peer.h"
#include "tests/ymodem/socket_link.h"
#include "tests/ymodem/transfer_events.h"
#include "upload/ymodem/wire_trace.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

constexpr int kPort = 241;
const QList<int> kSizes = {0, 1, 127, 128, 1024, 1025, 300000};

QString NameForSize(int size) {
    return QString("file%1.bin").arg(size);
}

// Writes one file per size into dir; returns the names in order.
QStringList WriteTestFiles(const QString& dir) {
    QStringList names;
    for (int size : kSizes) {
        QFile file(QDir(dir).filePath(NameForSize(size)));
        if (file.open(QIODevice::WriteOnly))
            file.write(TestPattern(size, size));
        names << NameForSize(size);
    }
    return names;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// On a clean link lrzsz only ever makes us wait: a byte that comes late (the peer starved of
// the processor) is counted as a time-out and asked for again. Every other error is a fault.
bool OnlyTimeouts(const TransferEvents& events) {
    return std::all_of(events.errors.begin(), events.errors.end(),
                       [](const auto& error) { return error.first == -1; });
}

// The exit code and the errors reported on the way, for a failing row's message.
QByteArray Outcome(const TransferEvents& events) {
    QByteArray list = "exit code " + QByteArray::number(events.exitCode.value_or(1)) +
                      ", errors reported: " + QByteArray::number(events.errors.size());
    for (const auto& [code, count] : events.errors)
        list += QByteArray("\n  ") + QByteArray::number(code) + " (" + TransferCodeText(code) +
                "), count " + QByteArray::number(count);
    return list;
}

} // namespace

class LrzszTest : public QObject {
    Q_OBJECT

    // A real port on a pty, the peer program on a socket, a relay between.
    struct Link {
        Link() : port(kPort), relay(port.Master(), peerLine.Near()) {}
        ComPortOnPty port;
        SocketLink peerLine;
        ByteRelay relay;
    };

private slots:
    void initTestCase();
    void senderIntoRb();
    void sbIntoReceiver_data();
    void sbIntoReceiver();
};

void LrzszTest::initTestCase() {
    if (QStandardPaths::findExecutable("rb").isEmpty() ||
        QStandardPaths::findExecutable("sb").isEmpty())
        QSKIP("lrzsz (rb, sb) is not installed");
}

void LrzszTest::senderIntoRb() {
    QTemporaryDir source;
    QTemporaryDir target;
    const QStringList names = WriteTestFiles(source.path());
    Link link;
    TVaYModem sender;
    TransferEvents events;
    events.Attach(sender);
    sender.SetComm(&link.port.Comm());
    sender.SetTimeout(15000);
    for (const QString& name : names)
        sender.Files() << QDir(source.path()).filePath(name);
    sender.Execute();
    PeerProcess rb({"rb", "--ymodem"}, link.peerLine.Far(), target.path());

    QTRY_VERIFY_WITH_TIMEOUT(events.exitCode.has_value(), 120000);
    QVERIFY2(*events.exitCode == 0, Outcome(events).constData());
    QCOMPARE(rb.Wait(10000), std::optional<int>(0));
    for (const QString& name : names)
        QVERIFY2(ReadAll(QDir(target.path()).filePath(name)) ==
                     ReadAll(QDir(source.path()).filePath(name)),
                 qPrintable(name));
    QCOMPARE(events.fileNames, sender.Files());
    QVERIFY2(OnlyTimeouts(events), Outcome(events).constData());
}

void LrzszTest::sbIntoReceiver_data() {
    QTest::addColumn<QStringList>("sbOptions");
    QTest::newRow("128-byte blocks") << QStringList{};
    QTest::newRow("1024-byte blocks") << QStringList{"-k"};
}

void LrzszTest::sbIntoReceiver() {
    QFETCH(QStringList, sbOptions);
    QTemporaryDir source;
    QTemporaryDir target;
    const QStringList names = WriteTestFiles(source.path());
    // A file of the same name is kept; the received one gets "-1".
    QFile existing(QDir(target.path()).filePath("file1.bin"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();

    Link link;
    PeerProcess sb(QStringList{"sb", "--ymodem"} + sbOptions + names, link.peerLine.Far(),
                   source.path());
    TVaYModem receiver;
    TransferEvents events;
    events.Attach(receiver);
    receiver.SetComm(&link.port.Comm());
    receiver.SetMode(tmDownload);
    receiver.SetTargetFolder(target.path());
    receiver.SetTimeout(15000);
    receiver.Execute();

    QTRY_VERIFY_WITH_TIMEOUT(events.exitCode.has_value(), 120000);
    QVERIFY2(*events.exitCode == 0, Outcome(events).constData());
    QCOMPARE(sb.Wait(10000), std::optional<int>(0));
    QStringList expectedTargets;
    for (const QString& name : names) {
        const QString stored = name == "file1.bin" ? "file1-1.bin" : name;
        expectedTargets << QDir(target.path()).filePath(stored);
        QVERIFY2(ReadAll(expectedTargets.last()) == ReadAll(QDir(source.path()).filePath(name)),
                 qPrintable(name));
    }
    QCOMPARE(receiver.Files(), expectedTargets);
    QCOMPARE(ReadAll(existing.fileName()), QByteArray("keep me"));
    QVERIFY2(OnlyTimeouts(events), Outcome(events).constData());
}

QTEST_GUILESS_MAIN(LrzszTest)
#include "tst_ymodem_lrzsz.moc"
