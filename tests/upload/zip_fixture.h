#pragma once
// Zip archives written for a test: plain files, and symbolic-link entries as Unix zip tools
// store them.

#include <QString>

#include <QByteArray>
#include <QList>

struct ZipEntry {
    QByteArray Name;
    QByteArray Content;
    bool Symlink = false;
};

bool WriteZip(const QString& path, const QList<ZipEntry>& entries);
