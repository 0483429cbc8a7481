#pragma once
// Records what a transfer component reports, in order.

#include "upload/ymodem/va_ymodem.h"

#include <QList>
#include <QStringList>

#include <optional>
#include <utility>

struct TransferEvents {
    int starts = 0;
    int ends = 0;
    std::optional<int> exitCode;
    QStringList fileNames;
    QList<int> fileSizes;
    QList<std::pair<int, int>> packets; // Packet, ByteCount
    QList<std::pair<int, int>> errors;  // ErrorCode, ErrorCount

    // The component must outlive neither this record nor its own transfer.
    void Attach(TVaYModem& component);
};
