#include "app/file_locations.h"

#include <QCoreApplication>
#include <QFile>

namespace {

std::string BesideExecutable(const char* name) {
    return QFile::encodeName(QCoreApplication::applicationDirPath() + '/' + name).toStdString();
}

} // namespace

std::string SettingsFilePath() {
    const QByteArray overridden = qgetenv("QUORLINK_INI");
    if (!overridden.isEmpty())
        return overridden.toStdString();
    return BesideExecutable("Quorlink.ini");
}

std::string WorkFolderPath() {
    return BesideExecutable("Serv_tmp");
}
