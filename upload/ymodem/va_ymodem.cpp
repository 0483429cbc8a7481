/*
 * Each Execute gets a fresh YMODEM worker bound to this component.
 */
#include "upload/ymodem/va_ymodem.h"

#include "upload/ymodem/ymodem_thread.h"

std::shared_ptr<TVaProtocolThread> TVaYModem::CreateThread() {
    return std::make_shared<TVaYModemThread>(this);
}
