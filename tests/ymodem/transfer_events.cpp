/*
 * Installs a handler for each of the component's five events, each counting or appending what it
 * reports. The handlers capture this, so the record must live as long as the component can fire
 * them; exitCode keeps only the last end's code.
 */
#include "tests/ymodem/transfer_events.h"

void TransferEvents::Attach(TVaYModem& component) {
    component.SetOnTransferStart([this](QObject*) { ++starts; });
    component.SetOnTransferEnd([this](QObject*, int code) {
        ++ends;
        exitCode = code;
    });
    component.SetOnFileInfo([this](QObject*, const QString& name, int size) {
        fileNames << name;
        fileSizes << size;
    });
    component.SetOnPacketEvent([this](QObject*, int packet, int byteCount) {
        packets.append({packet, byteCount});
    });
    component.SetOnError([this](QObject*, int code, int count) { errors.append({code, count}); });
}
