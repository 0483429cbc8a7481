// The real program loading images unattended into U-Boot's `loady`, a YMODEM receiver
// written apart from lrzsz: U-Boot for qemu's ARM virt board, booted once for the test,
// behind a front that plays the instrument's text side on a pty. Each image is checked by
// U-Boot's own crc32 over the bytes it stored and by the size it reports.

#include "tests/upload/zip_fixture.h"
#include "tests/ymodem/instrument_front.h"
#include "tests/ymodem/scripted_peer.h"
#include "tests/ymodem/uboot_console.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <zlib.h>

namespace {

constexpr int kPort = 233;
// Generous for a machine under load: the boot takes seconds, an upload some more.
constexpr int kBootMs = 90000;
constexpr int kRunMs = 120000;
constexpr int kConsoleMs = 10000;

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray Crc32Hex(const QByteArray& bytes) {
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()),
                            static_cast<uInt>(bytes.size()));
    return QByteArray::number(static_cast<qulonglong>(crc), 16).rightJustified(8, '0');
}

// The end of U-Boot's unread text for a failure message, its control characters
// (YMODEM's among them) as %XX.
QByteArray Shown(const QByteArray& text) {
    return text.right(500).toPercentEncoding(" !\"#$&'()*+,/:;<=>?@[\\]^`{|}");
}

// The first capture of pattern in text, or empty.
QByteArray Captured(const QByteArray& text, const char* pattern) {
    return QRegularExpression(pattern).match(QString::fromLatin1(text)).captured(1).toLatin1();
}

} // namespace

class UBootTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void loadyStoresTheImage_data();
    void loadyStoresTheImage();

private:
    // The program's unattended run on the settings file in FDir; its wire trace on
    // standard error.
    void StartProgram(QProcess& program, const QString& package);

    QTemporaryDir FDir;
    std::unique_ptr<UBootConsole> FUBoot;
};

void UBootTest::initTestCase() {
    const QString why = UBootConsole::WhyQemuCannotRun();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY2(QFile::exists(UBootConsole::Image()),
             "U-Boot for qemu is missing: scripts/install-deps installs u-boot-qemu");
    FUBoot = std::make_unique<UBootConsole>(FDir.path());
    QElapsedTimer clock;
    clock.start();
    const bool prompt = FUBoot->WaitForPrompt(kBootMs);
    if (!prompt && FUBoot->Exited() && FUBoot->Unread().isEmpty())
        QSKIP(qPrintable("qemu-system-arm cannot run here: " +
                         ReadFile(FDir.filePath("peer.log")).trimmed()));
    QVERIFY2(prompt, "no U-Boot prompt: " + Shown(FUBoot->Unread()));
    qInfo("U-Boot prompt after %lld ms", clock.elapsed());
}

void UBootTest::init() {
    QVERIFY2(FUBoot->Resync(kConsoleMs), "U-Boot's console does not answer");
}

void UBootTest::loadyStoresTheImage_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("below 128 bytes") << 100;
    QTest::newRow("on a block boundary") << 2048;
    QTest::newRow("inside a block") << 2500;
}

void UBootTest::loadyStoresTheImage() {
    QFETCH(int, size);
    const QByteArray image = TestPattern(size, size);
    const QString package = FDir.filePath(QString("rs_fw_uboot_%1.zip").arg(size));
    QVERIFY(WriteZip(package, {{"run.exe", image}}));

    QProcess program;
    QElapsedTimer clock;
    {
        InstrumentFront front(*FUBoot);
        const QByteArray port = QByteArray::number(kPort);
        QVERIFY(WriteFile(FDir.filePath("Quorlink.ini"),
                          "[PORTS]\nCOM" + port + '=' + QFile::encodeName(front.PortPath()) +
                              "\n[PORT]\nPort=" + port + "\nLastUsedPort=1\n"));
        clock.start();
        StartProgram(program, package);
        if (!program.waitForFinished(kRunMs)) {
            program.kill();
            program.waitForFinished();
        }
    }
    const QByteArray trace = program.readAllStandardError();
    qInfo("exit %d after %lld ms", static_cast<signed char>(program.exitCode()), clock.elapsed());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit &&
                 static_cast<signed char>(program.exitCode()) == 0,
             trace.right(3000) + "\nU-Boot: " + Shown(FUBoot->Unread()));

    const std::optional<QByteArray> total = FUBoot->ReadUntil(" Bytes\r\n", kConsoleMs);
    QVERIFY2(total, "U-Boot reports no size: " + Shown(FUBoot->Unread()));
    QCOMPARE(Captured(*total, R"(## Total Size\s*= 0x[0-9a-f]+ = (\d+) Bytes)").toInt(), size);
    QVERIFY(FUBoot->ReadUntilPrompt(kConsoleMs));
    const std::optional<QByteArray> crc =
        FUBoot->Command("crc32 ${loadaddr} ${filesize}", kConsoleMs);
    QVERIFY2(crc, "no answer to crc32: " + Shown(FUBoot->Unread()));
    QCOMPARE(Captured(*crc, R"(==> ([0-9a-f]{8}))"), Crc32Hex(image));
}

void UBootTest::StartProgram(QProcess& program, const QString& package) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    environment.insert("QUORLINK_INI", FDir.filePath("Quorlink.ini"));
    environment.insert("QT_LOGGING_RULES", "quorlink.ymodem.debug=true");
    program.setProcessEnvironment(environment);
    program.start(qEnvironmentVariable("QUORLINK_BIN_DIR") + "/app/quorlink",
                  {QString("-com%1").arg(kPort), "-fw" + package});
}

QTEST_GUILESS_MAIN(UBootTest)
#include "tst_ymodem_uboot.moc"
