/*
 * Connects a client to one TVaComm and forwards its writes and purges to that port. The atomic
 * dispatcher flag, reachable by the friend port, gates delivery of received chunks, and switching
 * it off also waits out a delivery already under way.
 */
#include "serial/va_comm.h"

TVaCommComponent::TVaCommComponent(QObject* parent) : QObject(parent) {}

TVaCommComponent::~TVaCommComponent() {
    SetComm(nullptr);
}

TVaComm* TVaCommComponent::Comm() const {
    return FComm;
}

// Assigning the same port again returns early, so nothing is detached and re-attached; otherwise
// the old port is detached before the new one is attached, and null only detaches.
void TVaCommComponent::SetComm(TVaComm* comm) {
    if (comm == FComm)
        return;
    if (FComm)
        FComm->DetachClient(this);
    FComm = comm;
    if (FComm)
        FComm->AttachClient(this);
}

void TVaCommComponent::SetDispatcherActive(bool active) {
    // The flag is cleared before waiting, so no new delivery starts while WaitForDelivery waits
    // for the one already running.
    FDispatcherActive = active;
    if (!active && FComm)
        FComm->WaitForDelivery();
}

bool TVaCommComponent::DispatcherActive() const {
    return FDispatcherActive;
}

bool TVaCommComponent::DispatcherWrite(const char* data, int count) {
    // With no port attached this returns false without writing anything.
    return FComm && FComm->WriteBuf(data, count);
}

void TVaCommComponent::DispatcherPurge() {
    if (FComm)
        FComm->PurgeReadWrite();
}
