/*
 * Builds repeatable pseudo-random firmware images that end in a version marker, and writes them as
 * zip packages.
 */
#include "firmware_package.h"

#include <QRandomGenerator>

QByteArray FirmwareImage(int size, const QByteArray& version, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray image(size, Qt::Uninitialized);
    for (char& byte : image)
        byte = static_cast<char>(random.bounded(256));
    // Size 100 and version 9.60 give 125 bytes: the 20-byte marker, 4 bytes of version and the
    // NUL.
    return image + "QUORLINK-FW-VERSION=" + version + '\0';
}

bool WriteFirmwarePackage(const QString& path, const QByteArray& image) {
    return WriteZip(path, {{"run.exe", image}, {"readme.txt", "Firmware for the bench.\r\n"}});
}
