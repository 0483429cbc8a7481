/*
 * Component base for XMODEM-family transfers: its worker reports each file's name and size and
 * each block's progress through the two events, which the friend TVaXYModemThread raises via
 * Synchronize.
 */
#pragma once
// XMODEM-family transfers: adds the per-file and per-block events.

#include "upload/ymodem/va_protocol.h"

#include <QString>

#include <array>
#include <cstdint>

using TVaPacket = std::array<std::uint8_t, 1024>;

using TVaFileInfoEvent = std::function<void(QObject* Sender, const QString& Name, int Size)>;
using TVaPacketEvent = std::function<void(QObject* Sender, int Packet, int ByteCount)>;

class TVaXYModem : public TVaProtocol {
    Q_OBJECT
public:
    using TVaProtocol::TVaProtocol;

    TVaFileInfoEvent OnFileInfo() const { return FOnFileInfo; }
    void SetOnFileInfo(TVaFileInfoEvent handler) { FOnFileInfo = std::move(handler); }
    TVaPacketEvent OnPacketEvent() const { return FOnPacketEvent; }
    void SetOnPacketEvent(TVaPacketEvent handler) { FOnPacketEvent = std::move(handler); }

protected:
    void WriteCancel() override;

private:
    friend class TVaXYModemThread;
    // Run in the component's thread from the worker's handover; a throwing handler is reported,
    // not propagated.
    void DoFileInfo(const QString& name, int size);
    void DoPacket(int packet, int byteCount);

    TVaFileInfoEvent FOnFileInfo;
    TVaPacketEvent FOnPacketEvent;
};
