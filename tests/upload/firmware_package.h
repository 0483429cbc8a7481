#pragma once
// A firmware image with the simulator's version marker, and packages made of it.

#include "zip_fixture.h"

#include <QByteArray>
#include <QString>

// Pseudo-random bytes (the same for the same seed) followed by the version marker.
QByteArray FirmwareImage(int size, const QByteArray& version, quint32 seed = 1);

// rs_fw package at path holding run.exe (the image) and a readme.txt; false when not written.
bool WriteFirmwarePackage(const QString& path, const QByteArray& image);
