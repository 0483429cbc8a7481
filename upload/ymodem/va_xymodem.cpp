/*
 * Raises the file and block events through CallHandler, and for Abandon writes the protocol's
 * two-CAN cancel straight to the port.
 */
#include "upload/ymodem/va_xymodem.h"

#include "upload/ymodem/control_chars.h"
#include "upload/ymodem/handler_call.h"

void TVaXYModem::DoFileInfo(const QString& name, int size) {
    CallHandler(FOnFileInfo, this, name, size);
}

void TVaXYModem::DoPacket(int packet, int byteCount) {
    CallHandler(FOnPacketEvent, this, packet, byteCount);
}

void TVaXYModem::WriteCancel() {
    DispatcherWrite(ymodem::CANCEL, sizeof ymodem::CANCEL);
}
