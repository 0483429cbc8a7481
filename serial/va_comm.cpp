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

} // namespace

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
    void JoinRetiredReaders();
    void DeliverChunk(const char* data, int count);
    void ReportLineError(int errors);

    TVaComm* q;
    LineSettings settings;
    std::atomic<int> baudValue{BaudRateValue(LineSettings{}.baudrate)};
    int portNum = 1;
    QString openDevice; // the device path of the open port

    TtyDevice device;
    std::unique_ptr<PortReader> reader;
    // Readers stopped by a close from inside their own thread, which cannot
    // join itself; joined later from another thread.
    std::vector<std::unique_ptr<PortReader>> retiredReaders;
    std::atomic<bool> open{false};
    std::atomic<bool> lineGone{false};
    // Shared by every use of the device, exclusive while closing it.
    std::shared_mutex deviceLock;
    std::mutex writeMutex;
    // Chunks queued for the GUI thread before a purge are dropped.
    std::atomic<unsigned> purgeGeneration{0};

    std::mutex handlerMutex;
    TVaRxBufEvent onRxBuf;
    TVaCommErrorEvent onError;

    // Recursive: a client may detach itself from inside DataReceived.
    std::recursive_mutex clientMutex;
    std::vector<TVaCommComponent*> clients;
};

// Takes effect at once while open; a setting that a terminal cannot carry, or
// that the device refuses, raises an error then, and the old settings stay on
// the line and in the component. While closed, Open reports it.
void TVaComm::Impl::ChangeLine(const LineSettings& next) {
    if (open) {
        const auto cantChange = [this](const std::string& why) {
            return EVaCommError("Can't change the line settings of " + PortName(openDevice) +
                                " (" + why + ")");
        };
        const std::string unsupported = UnsupportedSetting(next);
        if (!unsupported.empty())
            throw cantChange(unsupported);
        std::shared_lock lock(deviceLock);
        if (open) {
            const int err = device.Apply(next);
            if (err != 0) {
                device.Apply(settings);
                throw cantChange(ChangedSettingsText(settings, next) + ": " + ErrorText(err));
            }
        }
    }
    settings = next;
    baudValue = BaudRateValue(next.baudrate);
}

void TVaComm::Impl::JoinRetiredReaders() {
    std::erase_if(retiredReaders, [](const std::unique_ptr<PortReader>& retired) {
        return !retired->InReaderThread();
    });
}

void TVaComm::Impl::DeliverChunk(const char* data, int count) {
    const unsigned generation = purgeGeneration;
    {
        std::lock_guard lock(clientMutex);
        const std::vector<TVaCommComponent*> snapshot = clients;
        for (TVaCommComponent* client : snapshot) {
            const bool attached =
                std::find(clients.begin(), clients.end(), client) != clients.end();
            if (attached && client->DispatcherActive())
                client->DataReceived(data, count);
        }
    }
    {
        std::lock_guard lock(handlerMutex);
        if (!onRxBuf)
            return;
    }
    QMetaObject::invokeMethod(
        q,
        [this, bytes = QByteArray(data, count), generation] {
            if (generation != purgeGeneration)
                return;
            const TVaRxBufEvent handler = q->OnRxBuf();
            if (handler)
                handler(q, bytes.constData(), static_cast<int>(bytes.size()));
        },
        Qt::QueuedConnection);
}

void TVaComm::Impl::ReportLineError(int errors) {
    lineGone = true;
    QMetaObject::invokeMethod(
        q,
        [this, errors] {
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
    if (d->open)
        throw EVaCommError(kWhileOpen);
    d->JoinRetiredReaders();
    std::unique_lock lock(d->deviceLock);

    const QString device = ComPortTable::Global().DevicePath(d->portNum);
    if (device.isEmpty())
        throw EVaCommError("Specified device not found (" + d->PortName({}) + ").");
    const std::string name = d->PortName(device);
    const auto cantOpen = [&name](const std::string& why) {
        return EVaCommError("Can't open specified device " + name + " (" + why + ")");
    };
    const auto cantOpenErrno = [&cantOpen](int err) { return cantOpen(ErrorText(err)); };

    int err = d->device.Open(QFile::encodeName(device).toStdString());
    if (err == ENOENT || err == ENODEV || err == ENXIO)
        throw EVaCommError("Specified device not found (" + name + ").");
    if (err != 0)
        throw EVaCommError(cantOpenErrno(err).what() +
                           DeviceAccessHint(err, QFile::encodeName(device).toStdString()));
    const std::string unsupported = UnsupportedSetting(d->settings);
    if (!unsupported.empty()) {
        d->device.Close();
        throw cantOpen(unsupported);
    }
    err = d->device.Apply(d->settings);
    const int wakeFd = err == 0 ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    if (wakeFd < 0) {
        if (err == 0)
            err = errno;
        d->device.Close();
        throw cantOpenErrno(err);
    }
    // DTR and RTS stay off unless the program drives them.
    d->device.SetModemLines(TIOCM_DTR | TIOCM_RTS, false);

    d->lineGone = false;
    d->openDevice = device;
    d->reader = std::make_unique<PortReader>(
        d->device.Fd(), wakeFd,
        [this](const char* data, int count) { d->DeliverChunk(data, count); },
        [this](int errors) { d->ReportLineError(errors); });
    d->open = true;
}

void TVaComm::Close() {
    if (!d->open)
        return;
    d->open = false;
    // Stopping the reader also wakes a write waiting on the device.
    d->reader->Stop();
    std::unique_lock lock(d->deviceLock);
    d->device.Close();
    if (d->reader->InReaderThread())
        d->retiredReaders.push_back(std::move(d->reader));
    d->reader.reset();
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
    return d->device.Write(data, count, d->baudValue, d->reader->WakeFd());
}

void TVaComm::PurgeReadWrite() {
    ++d->purgeGeneration;
    std::shared_lock lock(d->deviceLock);
    if (d->open)
        d->device.FlushInputOutput();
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
