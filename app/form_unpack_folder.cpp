// The chosen port's unpack folder in the work folder, and the run lock that comes with it.

#include "app/file_locations.h"
#include "app/form_quorlink.h"
#include "upload/package_unpack.h"

#include <QDir>
#include <QFile>

std::string TForm_Quorlink::UnpackFolderOfPort() const {
    // Named after the port that will be opened, never after the list's text, which is empty while
    // no entry is chosen: the work folder itself would be emptied.
    const QString work = QFile::decodeName(QByteArray::fromStdString(WorkFolderPath()));
    QDir().mkdir(work);
    const QString folder =
        work + '/' +
        QString::fromStdString(UnpackFolderName(PortName().toStdString(), Serial.Port));
    return QFile::encodeName(folder).toStdString();
}

QString TForm_Quorlink::PortName() const {
    return Serial.Port > 0 ? QStringLiteral("COM%1").arg(Serial.Port) : QStringLiteral("NONE");
}

std::optional<QString> TForm_Quorlink::TakeRunLock(const std::string& unpackFolder) {
    const auto problem = UnpackFolderLock.Take(unpackFolder);
    if (!problem)
        return std::nullopt;
    return PortName() + ' ' + QString::fromLocal8Bit(*problem) + '.';
}
