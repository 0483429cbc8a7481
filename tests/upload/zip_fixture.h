#pragma once
// Zip archives written for a test: plain files, stored or compressed, and symbolic-link entries
// as Unix zip tools store them.

#include <QString>

#include <QByteArray>
#include <QList>

struct ZipEntry {
    QByteArray Name;
    QByteArray Content;
    bool Symlink = false;
    // Stored as it is instead of Deflate-compressed.
    bool Stored = false;
};

bool WriteZip(const QString& path, const QList<ZipEntry>& entries);
