// The firmware file: unpacking a package into the port's folder and showing its read-me texts.

#include "app/form_quorlink.h"
#include "app/message_box.h"
#include "app/program_state.h"
#include "app/startup_exit_codes.h"
#include "support/ascii_case_qt.h"
#include "upload/empty_folder.h"
#include "upload/package_unpack.h"
#include "upload/upload_exit_codes.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace {

// Paths may come from Windows habits: backslashes and drive letters separate too.
qsizetype LastSeparator(const QString& path) {
    return std::max({path.lastIndexOf('/'), path.lastIndexOf('\\'), path.lastIndexOf(':')});
}

constexpr int kCollapsedHeight = 230;

// The read-me texts are 8-bit files made on Windows: UTF-8 when they are valid UTF-8, Windows-1250
// otherwise, the code page of the log's East European character set.
QString LogText(const std::string& line) {
    const QByteArrayView bytes(line.data(), qsizetype(line.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder windows1250("windows-1250", QStringDecoder::Flag::Stateless);
    return windows1250(bytes);
}

// From the last dot after the last folder separator, lower-cased; empty when there is none.
QString LowerExtension(const QString& path) {
    const qsizetype dot = path.lastIndexOf('.');
    if (dot < 0 || dot < LastSeparator(path))
        return {};
    return AsciiLower(path.mid(dot));
}

} // namespace

std::string TForm_Quorlink::PreparePackage(const std::string& path) {
    ui->RichEdit_InfoRS232->clear();
    if (LowerExtension(QString::fromLocal8Bit(path)) != QLatin1String(".zip"))
        return path;

    const std::string unpackFolder = Port.UnpackFolderOfPort();
    // Another run on this port may be about to send the image that is in the folder.
    if (const auto problem = Port.TakeRunLock(unpackFolder)) {
        ShowMessageBox(this, QMessageBox::Critical, *problem);
        NoteUnattendedFailure(kPortNotOpened, problem->toStdString());
        return {};
    }
    // What stays of an earlier package could be sent as this one's image.
    if (const auto problem = EmptyUnpackFolder(unpackFolder)) {
        const QString text = QString::fromLocal8Bit(*problem);
        ShowMessageBox(this, QMessageBox::Critical, text);
        NoteUnattendedFailure(kPackageUnusable, *problem);
        return {};
    }

    if (std::string why; !ExtractArchive(path, unpackFolder, &why)) {
        ShowMessageBox(this, QMessageBox::Question, QStringLiteral("File does not exist!"),
                       QMessageBox::Cancel);
        NoteUnattendedFailure(kPackageUnusable, "the package cannot be unpacked: " + why);
        return {};
    }
    const std::string image = ImageIn(unpackFolder);
    if (image.empty()) {
        const QString text = QStringLiteral("Run.exe does not exist !");
        ShowMessageBox(this, QMessageBox::Question, text, QMessageBox::Cancel);
        SetFileAccepted(false);
        NoteUnattendedFailure(kPackageUnusable, text.toStdString());
        return {};
    }

    SetFileAccepted(true);
    ui->AdvGlowButton_Collapsed0->hide();
    const PackageTexts texts = ReadPackageTexts(unpackFolder);
    if (texts.DetailsButton)
        ui->AdvGlowButton_Collapsed0->show();
    if (texts.TextShown) {
        QStringList lines;
        for (const std::string& line : texts.Lines)
            lines.append(LogText(line));
        ui->RichEdit_InfoRS232->setPlainText(lines.join('\n'));
    } else {
        SetWindowHeight(kCollapsedHeight);
        DetailsCollapsed = true;
        ui->AdvGlowButton_Collapsed0->setText(QStringLiteral(">>"));
        ui->RichEdit_InfoRS232->clear();
    }
    return image;
}

bool TForm_Quorlink::IsValidPackageName() const {
    const QString text = ui->Edit_FileName->text();
    if (text.size() <= 8 || LowerExtension(text) != QLatin1String(".zip"))
        return false;
    const QString prefix = AsciiLower(text.mid(LastSeparator(text) + 1, 5));
    const QString device = ui->ComboBox_Device->currentText();
    if (prefix == QLatin1String("rs_fw"))
        return device != QLatin1String("Signal Generator");
    if (prefix == QLatin1String("sg_fw"))
        return device != QLatin1String("Reference Standard");
    return false;
}
