// The firmware file: unpacking a package into the port's folder, its read-me texts, and the
// names of packages that Start takes.

#include "app/startup_exit_codes.h"
#include "support/ascii_case_qt.h"
#include "upload/empty_folder.h"
#include "upload/package_unpack.h"
#include "upload/upload_exit_codes.h"
#include "upload/upload_session.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace {

// Paths may come from Windows habits: backslashes and drive letters separate too.
qsizetype LastSeparator(const QString& path) {
    return std::max({path.lastIndexOf('/'), path.lastIndexOf('\\'), path.lastIndexOf(':')});
}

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

std::string TUpload::PreparePackage(const std::string& path) {
    emit logCleared();
    if (LowerExtension(QString::fromLocal8Bit(path)) != QLatin1String(".zip"))
        return path;

    // Another run on this port may be about to send the image that is in the folder.
    std::string locked;
    const std::string unpackFolder = FPort.TakeUnpackFolder(&locked);
    if (unpackFolder.empty()) {
        const QString text = QString::fromLocal8Bit(locked);
        FQuestions.ShowBox(TUploadBox::Error, text);
        emit failed(kPortNotOpened, text.toStdString());
        return {};
    }
    // What stays of an earlier package could be sent as this one's image.
    if (const auto problem = EmptyUnpackFolder(unpackFolder)) {
        FQuestions.ShowBox(TUploadBox::Error, QString::fromLocal8Bit(*problem));
        emit failed(kPackageUnusable, *problem);
        return {};
    }

    if (std::string why; !ExtractArchive(path, unpackFolder, &why)) {
        FQuestions.ShowBox(TUploadBox::PackageContent, QStringLiteral("File does not exist!"));
        emit failed(kPackageUnusable, "the package cannot be unpacked: " + why);
        return {};
    }
    const std::string image = ImageIn(unpackFolder);
    if (image.empty()) {
        const QString text = QStringLiteral("Run.exe does not exist !");
        FQuestions.ShowBox(TUploadBox::PackageContent, text);
        emit fileAccepted(false);
        emit failed(kPackageUnusable, text.toStdString());
        return {};
    }

    emit fileAccepted(true);
    const PackageTexts texts = ReadPackageTexts(unpackFolder);
    QStringList lines;
    for (const std::string& line : texts.Lines)
        lines.append(LogText(line));
    emit packageTexts(texts.DetailsButton, texts.TextShown, lines.join('\n'));
    return image;
}

bool IsValidPackageName(const QString& fileName, const QString& deviceText) {
    if (fileName.size() <= 8 || LowerExtension(fileName) != QLatin1String(".zip"))
        return false;
    const QString prefix = AsciiLower(fileName.mid(LastSeparator(fileName) + 1, 5));
    if (prefix == QLatin1String("rs_fw"))
        return deviceText != QLatin1String("Signal Generator");
    if (prefix == QLatin1String("sg_fw"))
        return deviceText != QLatin1String("Reference Standard");
    return false;
}
