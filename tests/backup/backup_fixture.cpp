#include "backup_fixture.h"

#include "sim/text_protocol.h"

#include <QFile>
#include <QFileDialog>
#include <QTest>

#include <zip.h>

SimWindow::SimWindow(const QStringList& simArgs, int baud) : FSim(simArgs) {
    FFixture.WriteSettings("[PORTS]\nCOM7=" + QFile::encodeName(FSim.link()) +
                           "\n[PORT]\nPort=7\n[COM]\nBaudRate7=" + QByteArray::number(baud) +
                           "\n[DEVICE]\nBackupConfig=1\n");
    // Opening the port would bind the component to COM7; tests that open no port need it too.
    FFixture.OpenWindow().PortSession().Comm().SetPortNum(7);
}

bool SimWindow::Identify() {
    TForm_Quorlink& window = Window();
    window.ui->AdvGlowButton_CheckDevice->click();
    return QTest::qWaitFor(
        [&window] {
            return window.State() == WindowState::Idle &&
                   !window.ui->Label_SerNum_1->text().isEmpty() &&
                   !window.PortSession().Comm().Active();
        },
        10000);
}

int SimWindow::ConstantQueries() const {
    return static_cast<int>(FSim.transcript().count("rx \"SERVice:CONStant? "));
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
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, nullptr);
    if (archive == nullptr)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        ZipEntry entry;
        entry.method = stat.comp_method;
        entry.data.resize(static_cast<qsizetype>(stat.size));
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (file != nullptr) {
            zip_fread(file, entry.data.data(), stat.size);
            zip_fclose(file);
        }
        entries.insert(QString::fromLocal8Bit(stat.name), entry);
    }
    zip_discard(archive);
    return entries;
}

QByteArray ExpectedBackupFile(const DEVICE_FILES& files, int s, const char* setName,
                              const QByteArray& header, const QStringList& missingConstants) {
    DEVICE_FILES one = files;
    one.HeaderText[s] = header.toStdString();
    std::vector<std::string> values;
    for (const std::string& name : files.NameList[s]) {
        values.push_back(missingConstants.contains(QString::fromStdString(name))
                             ? kUnknownConstantAnswer
                             : constantValue(setName, name));
    }
    return QByteArray::fromStdString(BackupFileText(one, s, values));
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
