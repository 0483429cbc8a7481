#pragma once
// One run of the YMODEM component on a byte stream from the fuzzer. The whole
// stream is in the worker's receive buffer before the worker starts and the
// byte time-out is 0 ms, so a run ends as soon as the stream is used up and
// never depends on timing. Nothing reaches a port: what the worker writes is
// dropped.

#include "tests/ymodem/transfer_events.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

struct YModemFuzzSettings {
    TVaTransferMode mode = tmUpload;
    bool strict = true;
    TVaYProtocol protocol = YModem;
    int maxErrors = 10;
    int bufferSize = 4096;
    int cancelAtEvent = 0; // Cancel inside the n-th file, packet or error event; 0: never
    QStringList files;     // upload
    QString targetFolder;  // download
};

struct YModemFuzzResult {
    TransferEvents events;
    QStringList files; // the component's list after the run
};

// The first two bytes of the input choose the settings; the rest is the stream.
struct YModemFuzzInput {
    YModemFuzzInput(const std::uint8_t* data, std::size_t size);
    // The chosen settings for a run in this direction, without files or folder.
    YModemFuzzSettings Settings(TVaTransferMode mode) const;
    bool strict;
    bool streaming;
    bool smallBuffer;
    int maxErrors;     // 1..8
    int choice;        // 0..15, for the target's own use
    int cancelAtEvent; // 0..15
    QByteArray stream;
};

YModemFuzzResult RunYModem(const YModemFuzzSettings& settings, const QByteArray& stream);

// The event record's promises that hold for every run in either direction.
void CheckEventOrder(const TransferEvents& events, int maxErrors);
