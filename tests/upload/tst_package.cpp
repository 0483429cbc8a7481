// Firmware packages: unpacking into the port's folder, the read-me texts in the log, the
// file-name rules, dropped files, and archives whose entries would leave the folder.

#include "../portchoice/window_fixture.h"
#include "app/file_locations.h"
#include "upload/package_unpack.h"
#include "zip_fixture.h"

#include <QDir>
#include <QMimeData>
#include <QtTest>

#include <memory>

namespace {

// A row of 51 '#' signs; the expected logs put one above and one below the name of each framed
// text file.
const QString kFrame(51, u'#');
// The image entry; after unpacking, run.exe is compared with its content byte for byte.
const ZipEntry kImage{"run.exe", "IMAGE QUORLINK-FW-VERSION=9.60"};

// WorkFolderPath gives bytes in the local file-name encoding, and decodeName turns them into a
// QString. Each port's unpack folder lies directly below this folder.
QString WorkFolder() {
    return QFile::decodeName(QByteArray::fromStdString(WorkFolderPath()));
}

} // namespace

// Qt runs init before and cleanup after every test function, once per data row. So each row gets a
// new window fixture, a new folder for its packages and an empty work folder.
class TestPackage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readmeTextsInTheLog_data();
    void readmeTextsInTheLog();
    void imageNameFromWindows_data();
    void imageNameFromWindows();
    void unpackFolderPerPort_data();
    void unpackFolderPerPort();
    void portGoneFromTheList();
    void unusablePackageIsReported_data();
    void unusablePackageIsReported();
    void entryLeavingTheFolderIsRefused_data();
    void entryLeavingTheFolderIsRefused();
    void packageName_data();
    void packageName();
    void droppedFileAndEnter();
    void configuredFirmwareFile_data();
    void configuredFirmwareFile();

private:
    TForm_Quorlink& OpenOnPort(const QString& portText);
    QString Package(const QString& name, const QList<ZipEntry>& entries);

    std::unique_ptr<WindowFixture> FFixture;
    std::unique_ptr<QTemporaryDir> FFiles;
};

void TestPackage::init() {
    FFixture = std::make_unique<WindowFixture>();
    FFiles = std::make_unique<QTemporaryDir>();
    // Port folders left by an earlier run or row would otherwise show up in the folder checks.
    QDir(WorkFolder()).removeRecursively();
}

void TestPackage::cleanup() {
    FFixture.reset();
    FFiles.reset();
    // The work folder is emptied again, so no port folder outlives the test.
    QDir(WorkFolder()).removeRecursively();
}

TForm_Quorlink& TestPackage::OpenOnPort(const QString& portText) {
    TForm_Quorlink& window = FFixture->OpenWindow();
    // The port list's text decides the folder; no device is needed for that.
    window.ui->ComboBox_ComTest->addItem(portText);
    window.ui->ComboBox_ComTest->setCurrentText(portText);
    // Called directly after the selection, so the window takes up the port text before any package
    // is prepared; the tests expect a folder named after that text.
    window.ComboBox_ComTestChange();
    return window;
}

QString TestPackage::Package(const QString& name, const QList<ZipEntry>& entries) {
    const QString path = FFiles->filePath(name);
    // qFatal ends the whole test program, not just this row, because no later check means anything
    // without the package.
    if (!WriteZip(path, entries))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestPackage::readmeTextsInTheLog_data() {
    // texts: entries added after the image. log: the expected plain text of the log.
    // detailsButton: whether the details button is visible afterwards.
    QTest::addColumn<QList<ZipEntry>>("texts");
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("detailsButton");

    QTest::newRow("image only") << QList<ZipEntry>{} << QString() << false;
    // CR LF ends a line, and the last line end is dropped, so Fixes\r\nmore\r\n shows as two
    // lines.
    QTest::newRow("readme.txt") << QList<ZipEntry>{{"readme.txt", "Fixes\r\nmore\r\n"}}
                                << "Fixes\nmore" << true;
    // readme.txt's text never appears. readme2.txt stands first, then after a blank line it
    // appears again between two frames under its name.
    QTest::newRow("readme2.txt replaces readme.txt and is shown framed again")
        << QList<ZipEntry>{{"readme.txt", "one"}, {"readme2.txt", "two"}}
        << QString("two\n\n") + kFrame + "\nreadme2.txt\n" + kFrame + "\ntwo" << true;
    // citajma.txt follows the read-me on the next line, without a frame, and loses its final LF.
    QTest::newRow("citajma.txt appended")
        << QList<ZipEntry>{{"readme.txt", "one"}, {"citajma.txt", "procitaj\n"}} << "one\nprocitaj"
        << true;
    // Names are matched regardless of case.
    QTest::newRow("names from Windows")
        << QList<ZipEntry>{{"ReadMe.txt", "one"}, {"CITAJMA.TXT", "procitaj"}} << "one\nprocitaj"
        << true;
    // The other name is one of the other texts.
    QTest::newRow("exact name wins")
        << QList<ZipEntry>{{"README.TXT", "upper"}, {"readme.txt", "exact"}}
        << "exact\n\n" + kFrame + "\nREADME.TXT\n" + kFrame + "\nupper" << true;
    // Each line is decoded on its own. The first is valid UTF-8; the second is not, and is read as
    // Windows-1250, as the expected text shows.
    QTest::newRow("UTF-8 and Windows-1250 lines")
        << QList<ZipEntry>{{"citajma.txt", "Pro\xc4\x8ditaj\r\nPro\xe8itaj: \x9a, \x9e"}}
        << QStringLiteral("Pročitaj\nPročitaj: š, ž") << true;
    // With no read-me the log opens with a blank line. Each text is framed and set off from the
    // next by a blank line, in the order changes, image, notes.
    QTest::newRow("other texts framed in name order, .txt in any case, no details button")
        << QList<ZipEntry>{{"notes.txt", "n"}, {"changes.txt", "c"}, {"image.TXT", "x"}}
        << QString("\n") + kFrame + "\nchanges.txt\n" + kFrame + "\nc\n\n" + kFrame +
               "\nimage.TXT\n" + kFrame + "\nx\n\n" + kFrame + "\nnotes.txt\n" + kFrame + "\nn"
        << false;
}

void TestPackage::readmeTextsInTheLog() {
    QFETCH(QList<ZipEntry>, texts);
    QFETCH(QString, log);
    QFETCH(bool, detailsButton);

    TForm_Quorlink& window = OpenOnPort("COM7");
    window.show();
    // The details area is opened first, so a close caused by the package shows as the drop to 240.
    window.AdvGlowButton_Collapsed0Click();
    QCOMPARE(window.WindowHeight(), 610);

    // PreparePackage takes the path in the local file-name encoding and returns the unpacked
    // image's path, or an empty string on failure.
    const std::string image = window.Upload().PreparePackage(
        QFile::encodeName(Package("rs_fw_9_60.zip", QList<ZipEntry>{kImage} + texts))
            .toStdString());
    // The port COM7 becomes the folder COM07.
    QCOMPARE(QString::fromStdString(image), WorkFolder() + "/COM07/run.exe");
    QCOMPARE(window.ui->RichEdit_InfoRS232->toPlainText(), log);
    QCOMPARE(window.ui->AdvGlowButton_Collapsed0->isVisible(), detailsButton);
    // Start is enabled after the successful preparation in each row, with or without texts.
    QVERIFY(window.ui->AdvGlowButton_Start->isEnabled());
    // Without any text the details area closes (to the window's minimum height of 240).
    QCOMPARE(window.WindowHeight(), log.isEmpty() ? 240 : 610);
    // The details button opens or closes the area from there.
    window.AdvGlowButton_Collapsed0Click();
    QCOMPARE(window.WindowHeight(), log.isEmpty() ? 610 : 240);
}

void TestPackage::imageNameFromWindows_data() {
    QTest::addColumn<QList<ZipEntry>>("entries");

    QTest::newRow("upper case") << QList<ZipEntry>{{"RUN.EXE", kImage.Content}};
    // The folder entry is skipped, and Run.Exe is still taken as the image.
    QTest::newRow("mixed case") << QList<ZipEntry>{{"docs/", ""}, {"Run.Exe", kImage.Content}};
    // Both names are present; the unpacked run.exe must hold kImage's content, not "other".
    QTest::newRow("exact name wins") << QList<ZipEntry>{{"RUN.EXE", "other"}, kImage};
}

void TestPackage::imageNameFromWindows() {
    QFETCH(QList<ZipEntry>, entries);

    TForm_Quorlink& window = OpenOnPort("COM7");
    const std::string image = window.Upload().PreparePackage(
        QFile::encodeName(Package("rs_fw_9_60.zip", entries)).toStdString());
    // Sent under the name the loader is always given.
    QCOMPARE(QString::fromStdString(image), WorkFolder() + "/COM07/run.exe");
    QFile file(WorkFolder() + "/COM07/run.exe");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), kImage.Content);
    // The case-insensitive match raises no message box.
    QVERIFY(FFixture->MessageBoxes.isEmpty());
}

void TestPackage::unpackFolderPerPort_data() {
    QTest::addColumn<QString>("portText");
    QTest::addColumn<QString>("folder");

    // Port numbers below 10 get a leading zero, so COM3 unpacks into COM03; COM15 and NONE keep
    // their text.
    QTest::newRow("COM3") << "COM3"
                          << "COM03";
    QTest::newRow("COM15") << "COM15"
                           << "COM15";
    QTest::newRow("NONE") << "NONE"
                          << "NONE";
}

void TestPackage::unpackFolderPerPort() {
    QFETCH(QString, portText);
    QFETCH(QString, folder);

    TForm_Quorlink& window = OpenOnPort(portText);
    // What a previous package left goes, subfolders too.
    QVERIFY(QDir().mkpath(WorkFolder() + '/' + folder + "/kept"));
    QFile stale(WorkFolder() + '/' + folder + "/old.txt");
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    // The docs/a.bin entry checks that the package's subfolders are created.
    const QString package = Package("rs_fw_1.zip", {kImage, {"docs/a.bin", "A"}});
    QCOMPARE(QString::fromStdString(window.Upload().PreparePackage(package.toStdString())),
             WorkFolder() + '/' + folder + "/run.exe");
    // The stale file and the kept subfolder are gone, so the folder was emptied before unpacking.
    QVERIFY(!stale.exists());
    QVERIFY(!QDir(WorkFolder() + '/' + folder + "/kept").exists());
    QFile image(WorkFolder() + '/' + folder + "/run.exe");
    QVERIFY(image.open(QIODevice::ReadOnly));
    QCOMPARE(image.readAll(), kImage.Content);
    QVERIFY(QFile::exists(WorkFolder() + '/' + folder + "/docs/a.bin"));
}

// The chosen port went away for a moment: the refilled list selects nothing and its text is empty.
// The package still goes into that port's folder; the work folder and other runs' folders stay.
void TestPackage::portGoneFromTheList() {
    TForm_Quorlink& window = OpenOnPort(QStringLiteral("COM3"));
    // Index -1 leaves the list with no selection, as a refill that lost the port does.
    window.ui->ComboBox_ComTest->setCurrentIndex(-1);
    QVERIFY(window.ui->ComboBox_ComTest->currentText().isEmpty());
    // Another run's port folder and a file beside it in the work folder; both must survive.
    QVERIFY(QDir().mkpath(WorkFolder() + "/COM201"));
    for (const QString& name :
         {QStringLiteral("/COM201/run.exe"), QStringLiteral("/COM201.lock")}) {
        QFile other(WorkFolder() + name);
        QVERIFY(other.open(QIODevice::WriteOnly));
    }

    const QString package = Package("rs_fw_1.zip", {kImage});
    QCOMPARE(QString::fromStdString(window.Upload().PreparePackage(package.toStdString())),
             WorkFolder() + "/COM03/run.exe");
    QVERIFY(QFile::exists(WorkFolder() + "/COM201/run.exe"));
    QVERIFY(QFile::exists(WorkFolder() + "/COM201.lock"));
}

void TestPackage::unusablePackageIsReported_data() {
    // entries: what the zip holds. content: when not empty, bytes that replace the whole file.
    // message: the text of the one box. startEnabled: the Start button's state afterwards.
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("startEnabled");

    const ZipEntry readme{"readme.txt", "no image"};
    // A file that is no archive leaves the Start button as it was (enabled here).
    QTest::newRow("not a zip archive") << QList<ZipEntry>{readme} << QByteArray("MZ plain bytes")
                                       << "File does not exist!" << true;
    // Without an image, Start is disabled, unlike in the not-an-archive row.
    QTest::newRow("no run.exe") << QList<ZipEntry>{readme} << QByteArray()
                                << "Run.exe does not exist !" << false;
    // A folder named run.exe does not count as the image.
    QTest::newRow("run.exe a folder") << QList<ZipEntry>{{"run.exe/", ""}, readme} << QByteArray()
                                      << "Run.exe does not exist !" << false;
    // Nor does an image inside that folder; only a run.exe at the top level is taken.
    QTest::newRow("run.exe a folder with an image in it")
        << QList<ZipEntry>{{"run.exe/run.exe", kImage.Content}, readme} << QByteArray()
        << "Run.exe does not exist !" << false;
}

void TestPackage::unusablePackageIsReported() {
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QFETCH(bool, startEnabled);

    TForm_Quorlink& window = OpenOnPort("COM7");
    // Start is enabled first, so each row can show whether the failure disabled it.
    window.ui->AdvGlowButton_Start->setEnabled(true);
    QString package = Package("rs_fw_2.zip", entries);
    // The zip is overwritten with plain bytes, so PreparePackage gets a file that is not an
    // archive.
    if (!content.isEmpty()) {
        QFile file(package);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // An empty path marks the failure.
    QVERIFY(window.Upload().PreparePackage(package.toStdString()).empty());
    QCOMPARE(FFixture->MessageBoxes.size(), 1);
    QCOMPARE(FFixture->MessageBoxes[0].Text, message);
    // The box offers only Cancel.
    QCOMPARE(FFixture->MessageBoxes[0].Buttons, QMessageBox::Cancel);
    QCOMPARE(window.ui->AdvGlowButton_Start->isEnabled(), startEnabled);
    // Nothing reaches the log when the package is refused.
    QVERIFY(window.ui->RichEdit_InfoRS232->toPlainText().isEmpty());
}

void TestPackage::entryLeavingTheFolderIsRefused_data() {
    QTest::addColumn<ZipEntry>("entry");
    QTest::addColumn<QString>("why"); // the end of what the run's summary tells

    const QString outside = QStringLiteral(" would land outside the unpack folder");
    QTest::newRow("parent step") << ZipEntry{"../outside/evil.txt", "x"} << outside;
    // docs/.. stays inside the folder; the next .. leaves it.
    QTest::newRow("parent step inside") << ZipEntry{"docs/../../outside/evil.txt", "x"} << outside;
    // Backslashes count as separators, so this name climbs out too.
    QTest::newRow("backslash parent step") << ZipEntry{"..\\outside\\evil.txt", "x"} << outside;
    // At run time the name is replaced by an absolute path into this test's outside folder; the
    // text here only marks the row as absolute.
    QTest::newRow("absolute") << ZipEntry{"/outside/evil.txt", "x"} << outside;
    // A link entry is refused for being a link, whatever its target.
    QTest::newRow("symbolic link")
        << ZipEntry{"outside", "../outside", true} << " is a symbolic link";
}

void TestPackage::entryLeavingTheFolderIsRefused() {
    QFETCH(ZipEntry, entry);
    QFETCH(QString, why);

    // A temporary root of its own: COM07 is the unpack folder, and outside sits beside it, where
    // an escaping entry would land.
    QTemporaryDir root;
    const QString folder = root.filePath("COM07");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(root.filePath("outside")));
    if (entry.Name.startsWith('/'))
        entry.Name = QFile::encodeName(root.filePath("outside/evil.txt"));
    // The bad entry sits between the image and another harmless file, so writing entries one by
    // one up to the bad one would leave run.exe in the folder.
    const QString package = Package("rs_fw_3.zip", {kImage, entry, {"run2.exe", "second"}});

    std::string told;
    // ExtractArchive returns false and puts the reason into told.
    QVERIFY(!ExtractArchive(package.toStdString(), folder.toStdString(), &told));
    QCOMPARE(QString::fromStdString(told),
             "the entry \"" + QString::fromUtf8(entry.Name) + '"' + why);
    // Refused as a whole: not even the harmless entries are written.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // Nothing escaped into outside either.
    QCOMPARE(QDir(root.filePath("outside")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void TestPackage::packageName_data() {
    QTest::addColumn<QString>("text");
    // device: 0 for Reference Standard, 1 for Signal Generator, -1 for an empty device text.
    QTest::addColumn<int>("device");
    QTest::addColumn<bool>("valid");

    QTest::newRow("rs package for RS") << "/fw/rs_fw_9_60.zip" << 0 << true;
    // The rs or sg prefix must match the device shown, and .zip may be in any case.
    QTest::newRow("upper case for SG") << "/fw/SG_FW12.ZIP" << 1 << true;
    QTest::newRow("sg package for RS") << "/fw/sg_fw_5_4.zip" << 0 << false;
    QTest::newRow("rs package for SG") << "/fw/rs_fw_5_4.zip" << 1 << false;
    QTest::newRow("any kind when none shown") << "/fw/sg_fw_5_4.zip" << -1 << true;
    QTest::newRow("other prefix") << "/fw/firmware.zip" << 0 << false;
    QTest::newRow("not a zip") << "/fw/rs_fw_9_60.exe" << 0 << false;
    // .zip must end the file name itself, not a folder on the path.
    QTest::newRow("dot in a folder only") << "/fw.zip/rs_fw_9" << 0 << false;
    QTest::newRow("eight characters") << "rs_f.zip" << 0 << false;
}

void TestPackage::packageName() {
    QFETCH(QString, text);
    QFETCH(int, device);
    QFETCH(bool, valid);

    // The device list's entries; -1: none shown.
    const QString shown = device < 0    ? QString()
                          : device == 0 ? QStringLiteral("Reference Standard")
                                        : QStringLiteral("Signal Generator");
    // IsValidPackageName gets the device's display text, not its index.
    QCOMPARE(IsValidPackageName(text, shown), valid);
}

void TestPackage::droppedFileAndEnter() {
    TForm_Quorlink& window = OpenOnPort("COM7");
    QLineEdit* field = window.ui->Edit_FileName;
    // Index 0 is the Reference Standard, so the sg package dropped below does not fit it.
    window.ui->ComboBox_Device->setCurrentIndex(0);
    const QString kept = Package("rs_fw_9_60.zip", {kImage, {"readme.txt", "Release 9.60"}});
    // A fitting package in the field, which Enter falls back to when the new text does not fit.
    field->setText(kept);

    const auto drop = [field](const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        // The drag enters first: that makes the field the drop's target.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &event);
        // True only when both the enter event and the drop event were accepted.
        return enter.isAccepted() && event.isAccepted();
    };
    // Only the first of several files is taken; nothing else happens yet.
    QVERIFY(drop({QUrl::fromLocalFile("/fw/sg_fw_5_4.zip"), QUrl::fromLocalFile("/fw/b.zip"),
                  QUrl::fromLocalFile("/fw/c.zip")}));
    QCOMPARE(field->text(), QStringLiteral("/fw/sg_fw_5_4.zip"));
    // The drop only sets the text; nothing is unpacked into the log.
    QVERIFY(window.ui->RichEdit_InfoRS232->toPlainText().isEmpty());

    // A Signal Generator package for a Reference Standard: Enter brings the old text back.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(field->text(), kept);

    // The right package: Enter unpacks it and enables Start.
    window.ui->AdvGlowButton_Start->setEnabled(false);
    QTest::keyClick(field, Qt::Key_Return);
    // The read-me of the kept package reaches the log.
    QCOMPARE(window.ui->RichEdit_InfoRS232->toPlainText(), QStringLiteral("Release 9.60"));
    QVERIFY(window.ui->AdvGlowButton_Start->isEnabled());
}

void TestPackage::configuredFirmwareFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("chosen");

    QTest::newRow("package of the device kind") << "rs_fw_9_60.zip" << true;
    QTest::newRow("package of the other kind") << "sg_fw_9_60.zip" << false;
}

void TestPackage::configuredFirmwareFile() {
    QFETCH(QString, name);
    QFETCH(bool, chosen);

    const QString package = Package(name, {kImage, {"readme.txt", "Release 9.60"}});
    // The settings are written before the window opens, so the window reads FirmwareFile from the
    // DEVICE section at start-up.
    FFixture->WriteSettings("[DEVICE]\nFirmwareFile=" + QFile::encodeName(package) + "\n");
    TForm_Quorlink& window = FFixture->OpenWindow();

    // In the field from the start; chosen as by Enter (unpacked, Start enabled) when it fits.
    QCOMPARE(window.ui->Edit_FileName->text(), package);
    // Only the rs package is chosen. The sg one stays in the field but unpacks nothing, and Start
    // stays disabled.
    QCOMPARE(window.ui->AdvGlowButton_Start->isEnabled(), chosen);
    QCOMPARE(window.ui->RichEdit_InfoRS232->toPlainText(),
             chosen ? QStringLiteral("Release 9.60") : QString());
    // A package of the other kind is passed over silently, with no message box.
    QVERIFY(FFixture->MessageBoxes.isEmpty());
}

QTEST_MAIN(TestPackage)
#include "tst_package.moc"
