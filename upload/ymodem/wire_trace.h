#pragma once
// The transfer as seen on the wire, for diagnosing a stalled or failing
// transfer from a log: one line per block and one per error, in the logging
// category "quorlink.ymodem" at debug level. Off unless enabled, for instance
// with QT_LOGGING_RULES="quorlink.ymodem.debug=true".

#include <QByteArray>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcYModemWire)

// "ACK", "NAK", "CAN", "EOT", "C", "G", or the byte in hex.
QByteArray WireByteName(int byte);

// A transfer exit or error code in a few words.
const char* TransferCodeText(int code);
