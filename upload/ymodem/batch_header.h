#pragma once
// Block 0 of a YMODEM batch: the file name without its folder, a NUL, the size
// in decimal digits, zeros. A block 0 with an empty name ends the batch.

#include "upload/ymodem/va_xymodem.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// Fills the first 128 bytes of a cleared packet for the file at path. The size
// is taken from the file system by name ("-1" when there is no such file). A
// name too long for the block is shortened; the size always fits whole.
void FillBatchHeader(TVaPacket& packet, const QString& path);

struct TBatchHeader {
    QByteArray name;   // as sent, folders included; empty at the end of the batch
    std::int64_t size; // the largest value when no digits follow the name
};

TBatchHeader ParseBatchHeader(const std::uint8_t* data, int size);
