#include "serial/va_comm.h"

#include "serial/com_port_table.h"
#include "serial/device_access_hint.h"
#include "serial/line_settings.h"
#include "serial/port_reader.h"
#include "serial/tty_device.h"

#include <QByteArray>
#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char* const kWhileOpen = "Can't perform this operation while port is open";

// How a failed system call is told to the user: "Error 13, Permission denied".
std::string ErrorText(int err) {
    std::string text = "Error " + std::to_string(err) + ", " + std::strerror(err);
    if (err == EBUSY)
        text += " - the port is already open";
    return text;
}

// The port whose received data this thread is handing to clients: set in a
// reader thread while it calls them.
thread_local const void* tDeliveringFor = nullptr;

} // namespace

// What "closed" means while a close is under way:
// Open and Close run one at a time under `lifecycleLock`. From the moment Close
// clears `open` and moves `session` on, the port is closed for every caller:
// Active is false, writes, purges and line calls do nothing, and nothing the
// closed session received is delivered any more, neither to a client (checked
// before each client) nor to the receive handler (checked when the queued
// chunk runs). The old reader is stopped first and never reads the device
// again, so the next Open may start at once, even while that reader is still
// finishing a client call. A Close that finds the port closed returns at once.
// Readers are joined outside every lock, never by a reader thread: by the Close
// that stopped them; when that Close ran in a reader thread (a client closing
// the port), by the next Open or Close from another thread, or by the
// destructor. So Close from any other thread returns only after every call of
// its session's reader has ended.
struct TVaComm::Impl {
    explicit Impl(TVaComm* owner) : q(owner) {}

    // What the user is told the port is: its COM name and, when known, its device.
    std::string PortName(const QString& device) const {
        std::string name = "COM" + std::to_string(portNum);
        if (!device.isEmpty())
            name += ": " + device.toStdString();
        return name;
    }

    void ChangeLine(const LineSettings& next);
    template <typename T> void ChangeField(T LineSettings::*field, T value) {
        LineSettings next = settings;
        next.*field = value;
        ChangeLine(next);
    }
    bool InReaderThread() const { return tDeliveringFor == this; }
    void JoinRetiredReaders();
    void DeliverChunk(unsigned chunkSession, const char* data, int count, unsigned generation);
    void ReportLineError(unsigned errorSession, int errors);

    TVaComm* q;
    LineSettings settings;
    int portNum = 1;
    QString openDevice; // the device path of the open port

    // Open, Close and line changes, one at a time; guards `reader` and
    // `retiredReaders`.
    std::mutex lifecycleLock;
    TtyDevice device;
    std::unique_ptr<PortReader> reader;
    // Readers stopped by a Close in a reader thread, which must not wait for a
    // reader; joined later from another thread.
    std::vector<std::unique_ptr<PortReader>> retiredReaders;
    std::atomic<bool> open{false};
    // Moved on by every Open and Close: data and errors of another session
    // than the current one are dropped.
    std::atomic<unsigned> session{0};
    std::atomic<bool> lineGone{false};
    // Shared by every use of the device, exclusive while closing it.
    std::shared_mutex deviceLock;
    std::mutex writeMutex;
    // Chunks read before a purge are dropped, also when already queued for the GUI thread.
    std::atomic<unsigned> purgeGeneration{0};

    std::mutex handlerMutex;
    TVaRxBufEvent onRxBuf;
    TVaCommErrorEvent onError;

    // Recursive: a client may detach itself from inside DataReceived.
    std::recursive_mutex clientMutex;
    std::vector<TVaCommComponent*> clients;
};

// Takes effect at once while open; a setting that a terminal cannot carry, or
// that the device refuses or replaces, raises an error then, and the old settings stay on
// the line and in the component. While closed, Open reports it.
void TVaComm::Impl::ChangeLine(const LineSettings& next) {
    std::lock_guard lifecycle(lifecycleLock);
    if (open) {
        const auto cantChange = [this](const std::string& why) {
            return EVaCommError("Can't change the line settings of " + PortName(openDevice) + " (" +
                                why + ")");
        };
        const std::string unsupported = UnsupportedSetting(next);
        if (!unsupported.empty())
            throw cantChange(unsupported);
        std::string notTaken;
        const int err = device.Apply(next, notTaken);
        if (err != 0 || !notTaken.empty()) {
            std::string ignored;
            device.Apply(settings, ignored);
            throw cantChange(err != 0 ? ChangedSettingsText(settings, next) + ": " + ErrorText(err)
                                      : notTaken);
        }
        ComPortTable::Global().SetRateInUse(openDevice, BaudRateValue(next.baudrate),
                                            device.RateInUse());
    }
    settings = next;
}

void TVaComm::Impl::JoinRetiredReaders() {
    std::vector<std::unique_ptr<PortReader>> finishing;
    {
        std::lock_guard lifecycle(lifecycleLock);
        if (InReaderThread())
            return;
        finishing.swap(retiredReaders);
    }
    // Destroyed here, each joined outside every lock.
}

void TVaComm::Impl::DeliverChunk(unsigned chunkSession, const char* data, int count,
                                 unsigned generation) {
    const void* const outer = std::exchange(tDeliveringFor, this);
    {
        std::lock_guard lock(clientMutex);
        const std::vector<TVaCommComponent*> snapshot = clients;
        for (TVaCommComponent* client : snapshot) {
            const bool attached =
                std::find(clients.begin(), clients.end(), client) != clients.end();
            // A chunk read before a purge never reaches a transfer that the purge began.
            if (chunkSession == session && generation == purgeGeneration && attached &&
                client->DispatcherActive())
                client->DataReceived(data, count);
        }
    }
    tDeliveringFor = outer;
    {
        std::lock_guard lock(handlerMutex);
        if (chunkSession != session || !onRxBuf)
            return;
    }
    QMetaObject::invokeMethod(
        q,
        [this, bytes = QByteArray(data, count), chunkSession, generation] {
            if (chunkSession != session || generation != purgeGeneration)
                return;
            const TVaRxBufEvent handler = q->OnRxBuf();
            if (handler)
                handler(q, bytes.constData(), static_cast<int>(bytes.size()));
        },
        Qt::QueuedConnection);
}

void TVaComm::Impl::ReportLineError(unsigned errorSession, int errors) {
    if (errorSession != session)
        return;
    lineGone = true;
    QMetaObject::invokeMethod(
        q,
        [this, errorSession, errors] {
            if (errorSession != session)
                return;
            const TVaCommErrorEvent handler = q->OnError();
            if (handler)
                handler(q, errors);
        },
        Qt::QueuedConnection);
}

TVaComm::TVaComm(QObject* parent) : QObject(parent), d(new Impl(this)) {}

TVaComm::~TVaComm() {
    Close();
    d->JoinRetiredReaders();
    {
        std::lock_guard lock(d->clientMutex);
        for (TVaCommComponent* client : d->clients)
            client->FComm = nullptr;
    }
    delete d;
}

void TVaComm::Open() {
    d->JoinRetiredReaders();
    std::lock_guard lifecycle(d->lifecycleLock);
    if (d->open)
        throw EVaCommError(kWhileOpen);

    const QString device = ComPortTable::Global().DevicePath(d->portNum);
    if (device.isEmpty())
        throw EVaCommError("Specified device not found (" + d->PortName({}) + ").");
    const std::string name = d->PortName(device);
    const auto cantOpen = [&name](const std::string& why) {
        return EVaCommError("Can't open specified device " + name + " (" + why + ")");
    };

    const std::string path = QFile::encodeName(device).toStdString();
    if (const std::string refusal = TtyDevice::Refusal(path); !refusal.empty())
        throw cantOpen(refusal);
    std::string refusal;
    int err = d->device.Open(path, refusal);
    if (!refusal.empty())
        throw cantOpen(refusal);
    if (err == ENOENT || err == ENODEV || err == ENXIO)
        throw EVaCommError("Specified device not found (" + name + ").");
    if (err != 0)
        throw EVaCommError(cantOpen(ErrorText(err)).what() + DeviceAccessHint(err, path));
    const std::string unsupported = UnsupportedSetting(d->settings);
    if (!unsupported.empty()) {
        d->device.Close();
        throw cantOpen(unsupported);
    }
    std::string notTaken;
    err = d->device.Apply(d->settings, notTaken);
    if (err == 0 && !notTaken.empty()) {
        d->device.Close();
        throw cantOpen(notTaken);
    }
    const int wakeFd = err == 0 ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    if (wakeFd < 0) {
        if (err == 0)
            err = errno;
        d->device.Close();
        throw cantOpen(ErrorText(err));
    }
    // DTR and RTS stay off unless the program drives them.
    d->device.SetModemLines(TIOCM_DTR | TIOCM_RTS, false);

    d->lineGone = false;
    d->openDevice = device;
    const unsigned session = ++d->session;
    try {
        d->reader = std::make_unique<PortReader>(
            d->device.Fd(), wakeFd, d->purgeGeneration,
            [this, session](const char* data, int count, unsigned generation) {
                d->DeliverChunk(session, data, count, generation);
            },
            [this, session](int errors) { d->ReportLineError(session, errors); });
    } catch (const std::exception& error) {
        // No thread to read the port (the process is out of threads or memory): nothing of the
        // open is kept.
        ::close(wakeFd);
        d->device.Close();
        throw cantOpen(error.what());
    }
    ComPortTable::Global().SetRateInUse(device, BaudRateValue(d->settings.baudrate),
                                        d->device.RateInUse());
    ComPortTable::Global().SetHeld(device, true);
    d->open = true;
}

void TVaComm::Close() {
    std::unique_ptr<PortReader> stopped;
    {
        std::lock_guard lifecycle(d->lifecycleLock);
        if (!d->open)
            return;
        d->open = false;
        ++d->session;
        // Stopping the reader also wakes a write waiting on the device.
        d->reader->Stop();
        std::unique_lock lock(d->deviceLock);
        d->device.Close();
        ComPortTable::Global().SetHeld(d->openDevice, false);
        stopped = std::move(d->reader);
        if (d->InReaderThread())
            d->retiredReaders.push_back(std::move(stopped));
    }
    stopped.reset();
    d->JoinRetiredReaders();
}

bool TVaComm::Active() const {
    return d->open;
}

TVaBaudrate TVaComm::Baudrate() const {
    return d->settings.baudrate;
}

void TVaComm::SetBaudrate(TVaBaudrate rate) {
    d->ChangeField(&LineSettings::baudrate, rate);
}

TVaDatabits TVaComm::Databits() const {
    return d->settings.databits;
}

void TVaComm::SetDatabits(TVaDatabits bits) {
    d->ChangeField(&LineSettings::databits, bits);
}

TVaParity TVaComm::Parity() const {
    return d->settings.parity;
}

void TVaComm::SetParity(TVaParity parity) {
    d->ChangeField(&LineSettings::parity, parity);
}

TVaStopbits TVaComm::Stopbits() const {
    return d->settings.stopbits;
}

void TVaComm::SetStopbits(TVaStopbits bits) {
    d->ChangeField(&LineSettings::stopbits, bits);
}

int TVaComm::PortNum() const {
    return d->portNum;
}

void TVaComm::SetPortNum(int n) {
    if (d->open)
        throw EVaCommError(kWhileOpen);
    d->portNum = n;
}

bool TVaComm::WriteText(const std::string& text) {
    return WriteBuf(text.data(), static_cast<int>(text.size()));
}

bool TVaComm::WriteBuf(const char* data, int count) {
    if (count < 0)
        return false;
    std::shared_lock lock(d->deviceLock);
    std::lock_guard writeLock(d->writeMutex);
    if (!d->open || d->lineGone)
        return false;
    return d->device.Write(data, count, d->reader->WakeFd());
}

void TVaComm::PurgeReadWrite() {
    std::shared_lock lock(d->deviceLock);
    if (d->open)
        d->reader->Purge([this] { d->device.FlushInputOutput(); });
    else
        ++d->purgeGeneration;
}

void TVaComm::SetDTR(bool on) {
    std::shared_lock lock(d->deviceLock);
    if (d->open)
        d->device.SetModemLines(TIOCM_DTR, on);
}

void TVaComm::SetRTS(bool on) {
    std::shared_lock lock(d->deviceLock);
    if (d->open)
        d->device.SetModemLines(TIOCM_RTS, on);
}

bool TVaComm::CTS() const {
    std::shared_lock lock(d->deviceLock);
    return d->open && d->device.ModemLine(TIOCM_CTS);
}

bool TVaComm::DSR() const {
    std::shared_lock lock(d->deviceLock);
    return d->open && d->device.ModemLine(TIOCM_DSR);
}

void TVaComm::GetComPortNames(QStringList& names) const {
    names.clear();
    for (const ComPortEntry& port : ComPortTable::Global().Ports())
        names.append(QStringLiteral("COM%1").arg(port.number));
}

TVaComm::TVaRxBufEvent TVaComm::OnRxBuf() const {
    std::lock_guard lock(d->handlerMutex);
    return d->onRxBuf;
}

void TVaComm::SetOnRxBuf(TVaRxBufEvent handler) {
    std::lock_guard lock(d->handlerMutex);
    d->onRxBuf = std::move(handler);
}

TVaComm::TVaCommErrorEvent TVaComm::OnError() const {
    std::lock_guard lock(d->handlerMutex);
    return d->onError;
}

void TVaComm::SetOnError(TVaCommErrorEvent handler) {
    std::lock_guard lock(d->handlerMutex);
    d->onError = std::move(handler);
}

void TVaComm::AttachClient(TVaCommComponent* client) {
    std::lock_guard lock(d->clientMutex);
    if (std::find(d->clients.begin(), d->clients.end(), client) == d->clients.end())
        d->clients.push_back(client);
}

void TVaComm::DetachClient(TVaCommComponent* client) {
    std::lock_guard lock(d->clientMutex);
    d->clients.erase(std::remove(d->clients.begin(), d->clients.end(), client), d->clients.end());
}

void TVaComm::WaitForDelivery() {
    std::lock_guard lock(d->clientMutex);
}
