/*
 * Makes the simulated instrument appear as COM7 for the backup tests, either behind the main
 * window (SimWindow) or under a readout with no window (ReadoutBench over a SimPort). SimWindow
 * writes settings that map COM7 to the simulator's link before it opens the window. SimPort points
 * the global port table's entry 7 at that link for its lifetime. ReadoutBench records every
 * message box and log line, and its Run waits for the readout's Finished signal. ReadZip and
 * ExpectedBackupFile let the tests compare written files and archives with what the simulator
 * answers.
 */
#include "backup_fixture.h"

#include "serial/com_port_table.h"
#include "sim/text_protocol.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTest>

#include <zip.h>

#include <exception>

SimWindow::SimWindow(const QStringList& simArgs, int baud) : FSim(simArgs) {
    // COM7 is mapped to the simulator's link and chosen, its baud rate is set, and BackupConfig=1
    // shows the backup button.
    FFixture.WriteSettings("[PORTS]\nCOM7=" + QFile::encodeName(FSim.link()) +
                           "\n[PORT]\nPort=7\n[COM]\nBaudRate7=" + QByteArray::number(baud) +
                           "\n[DEVICE]\nBackupConfig=1\n");
    // Opening the port would bind the component to COM7; tests that open no port need it too.
    FFixture.OpenWindow().PortSession().Comm().SetPortNum(7);
}

bool SimWindow::Identify() {
    TForm_Quorlink& window = Window();
    window.ui->AdvGlowButton_CheckDevice->click();
    // The identification counts as ended only when all three hold: the window is idle, a serial
    // number is shown, and the port is closed again. qWaitFor gives false after 10 s.
    return QTest::qWaitFor(
        [&window] {
            return window.State() == WindowState::Idle &&
                   !window.ui->Label_SerNum_1->text().isEmpty() &&
                   !window.PortSession().Comm().Active();
        },
        10000);
}

bool SimWindow::Backup() {
    TForm_Quorlink& window = Window();
    window.ui->AdvGlowButton_BackupConfig->click();
    return QTest::qWaitFor([&window] { return window.State() == WindowState::Idle; }, 60000);
}

namespace {

int ConstantQueriesOf(const SimInstance& sim) {
    // Counts the constant queries the simulator received, for comparison with the number of names
    // the readout should read.
    return static_cast<int>(sim.transcript().count("rx \"SERVice:CONStant? "));
}

} // namespace

int SimWindow::ConstantQueries() const {
    return ConstantQueriesOf(FSim);
}

SimPort::SimPort(const QString& link) {
    // The destructor clears every override again, so COM7 no longer resolves to this link after
    // the SimPort is gone.
    ComPortTable::Global().SetOverrides({{7, link}});
    FComm.SetPortNum(7);
    FComm.SetBaudrate(br9600);
}

SimPort::~SimPort() {
    FComm.Close();
    ComPortTable::Global().SetOverrides({});
}

bool SimPort::OpenForActivity(std::string* failure) {
    // Refused attempts are counted too, which is why nothingIsRead expects one open when the port
    // is refused.
    ++Opens;
    try {
        // The refusal takes the same catch path as a real open failure, so the caller gets the
        // reason in `failure`.
        if (RefuseOpen)
            throw EVaCommError("COM7 is in use by another run.");
        FComm.Open();
    } catch (const std::exception& error) {
        if (failure != nullptr)
            *failure = error.what();
        return false;
    }
    FOpenedForActivity = true;
    return true;
}

bool SimPort::Reopen(const LineSettings&, std::string* failure) {
    if (failure != nullptr)
        *failure = "the readout never reopens the port";
    return false;
}

void SimPort::CloseSoon() {
    ++ClosesSoon;
    FOpenedForActivity = false;
    FComm.Close();
}

std::string SimPort::TakeUnpackFolder(std::string* failure) {
    if (failure != nullptr)
        *failure = "the readout unpacks nothing";
    return {};
}

ReadoutBench::ReadoutBench(const QStringList& simArgs)
    : FSim(simArgs + QStringList{"--idn", kBenchIdentification}), FPort(FSim.link()),
      FReadout(FPort, nullptr) {
    // Every box is recorded and answered with OK; the destructor removes this answerer.
    SetMessageBoxAnswerer([this](const MessageBoxRequest& request) {
        MessageBoxes.append(request);
        return QMessageBox::Ok;
    });
    QObject::connect(&FReadout, &TReadout::LogLine, [this](const QString& line) { Log << line; });
}

ReadoutBench::~ReadoutBench() {
    SetMessageBoxAnswerer({});
}

std::optional<bool> ReadoutBench::Run(const BackupRequest& request, int timeoutMs) {
    std::optional<bool> complete;
    // The lambda holds a reference to the local `complete`. Disconnecting before returning keeps a
    // late Finished from writing to it after Run has ended.
    const QMetaObject::Connection finished = QObject::connect(
        &FReadout, &TReadout::Finished, [&complete](bool value) { complete = value; });
    FReadout.Start(request, kBenchIdentification);
    if (!QTest::qWaitFor([&complete] { return complete.has_value(); }, timeoutMs))
        qWarning("the readout did not end within %d ms", timeoutMs);
    QObject::disconnect(finished);
    return complete;
}

int ReadoutBench::ConstantQueries() const {
    return ConstantQueriesOf(FSim);
}

BackupRequest RequestFor(const std::string& deviceType, const QString& folder,
                         const std::string& serialNumber, double firmwareVersion) {
    // A fixed time stamp and a cleaned, locally encoded folder path.
    return {deviceType, QFile::encodeName(QDir::cleanPath(folder)).toStdString(), serialNumber,
            StampTime{2022, 3, 7, 9, 5}, firmwareVersion};
}

void ShortenReadoutWatchDog(QObject* context, int ms) {
    WhenModalOpens<TForm_Progress>(
        context, [ms](TForm_Progress& dialog) { dialog.Timer_WatchDog.setInterval(ms); });
}

void AnswerFolderDialog(QObject* context, const QString& folder) {
    WhenModalOpens<QFileDialog>(context, [folder](QFileDialog& dialog) {
        if (folder.isEmpty()) {
            dialog.reject();
            return;
        }
        dialog.setDirectory(folder);
        static_cast<QDialog&>(dialog).accept(); // QFileDialog::accept, as the Choose button
    });
}

QMap<QString, ZipEntry> ReadZip(const QString& path) {
    QMap<QString, ZipEntry> entries;
    // A failed open returns an empty map, so an archive that cannot be read looks like one with no
    // entries.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, nullptr);
    if (archive == nullptr)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        ZipEntry entry;
        entry.method = stat.comp_method;
        entry.data.resize(static_cast<qsizetype>(stat.size));
        // When an entry cannot be opened, its data has the size from stat but is never read into.
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (file != nullptr) {
            zip_fread(file, entry.data.data(), stat.size);
            zip_fclose(file);
        }
        entries.insert(QString::fromLocal8Bit(stat.name), entry);
    }
    // The archive was opened read-only, so it is discarded rather than written back.
    zip_discard(archive);
    return entries;
}

QByteArray ExpectedBackupFile(const DEVICE_FILES& files, int s, const char* setName,
                              const QByteArray& header, const QStringList& missingConstants) {
    DEVICE_FILES one = files;
    // The header is taken from the real file because it carries the time of the readout.
    one.HeaderText[s] = header.toStdString();
    std::vector<std::string> values;
    for (const std::string& name : files.NameList[s]) {
        // Names listed as missing expect kUnknownConstantAnswer; all other names expect the
        // simulator's value for that set.
        values.push_back(missingConstants.contains(QString::fromStdString(name))
                             ? kUnknownConstantAnswer
                             : constantValue(setName, name));
    }
    return QByteArray::fromStdString(BackupFileText(one, s, values));
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // Gives an empty array when the file cannot be opened, the same result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
