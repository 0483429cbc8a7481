/*
 * Turns a sender's announced name into a bare file name and creates the target file exclusively,
 * trying numbered variants of the name until one can be created.
 */
#include "upload/ymodem/receive_target.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Gives up after this many taken names rather than searching forever.
constexpr int kMaxSuffix = 100000;

QString NumberedName(const QString& name, int number) {
    if (number == 0)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 counts as no extension: with number 2, ".profile" becomes ".profile-2"
    // and "log.txt" becomes "log-2.txt".
    const qsizetype split = dot > 0 ? dot : name.size();
    return name.left(split) + u'-' + QString::number(number) + name.mid(split);
}

bool PathTaken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString SafeReceivedName(const QByteArray& announced) {
    const qsizetype cut = std::max(announced.lastIndexOf('/'), announced.lastIndexOf('\\'));
    const QString name = QFile::decodeName(announced.mid(cut + 1));
    if (name.isEmpty() || name == u"." || name == u"..")
        return {};
    return name;
}

std::unique_ptr<QFile> CreateUniqueTarget(const QString& folder, const QString& name) {
    const QDir dir(folder);
    for (int number = 0; number <= kMaxSuffix; ++number) {
        auto file = std::make_unique<QFile>(dir.filePath(NumberedName(name, number)));
        // NewOnly never opens an existing file nor follows a planted link.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file;
        // A failed open on a free path is not a name clash, for instance a missing folder, so
        // further numbers would fail too.
        if (!PathTaken(file->fileName()))
            return nullptr;
    }
    return nullptr;
}
