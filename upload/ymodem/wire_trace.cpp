/*
 * Defines the wire-trace logging category, enabled from info level by default so its debug lines
 * stay off, and turns wire bytes and transfer codes into short log text.
 */
#include "upload/ymodem/wire_trace.h"

#include "upload/ymodem/control_chars.h"

using namespace ymodem;

Q_LOGGING_CATEGORY(lcYModemWire, "quorlink.ymodem", QtInfoMsg)

QByteArray WireByteName(int byte) {
    switch (byte) {
    case ACK:
        return "ACK";
    case NAK:
        return "NAK";
    case CAN:
        return "CAN";
    case EOT:
        return "EOT";
    case CRC_START:
        return "C";
    case STREAM_START:
        return "G";
    default:
        // Other bytes print as two hex digits, the mask keeping any argument within a byte: 5
        // gives "0x05".
        return "0x" + QByteArray::number(byte & 0xFF, 16).rightJustified(2, '0');
    }
}

// Exit and error codes share one numbering; a code not listed, a positive one included, reads
// "unknown".
const char* TransferCodeText(int code) {
    switch (code) {
    case 0:
        return "done";
    case -1:
        return "no byte within the time-out";
    case -3:
        return "aborted";
    case -4:
        return "cancelled by the peer";
    case -5:
        return "protocol failure";
    case -7:
        return "reading the file failed";
    case -8:
        return "writing the file failed";
    case -9:
        return "too many errors";
    case -10:
        return "start character unanswered";
    case -11:
        return "creating the file failed";
    case -12:
        return "opening the file failed";
    case -14:
        return "receive buffer overrun";
    case -15:
        return "block rejected";
    case -16:
        return "unexpected character";
    default:
        return "unknown";
    }
}
