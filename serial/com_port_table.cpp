#include "serial/com_port_table.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSet>

namespace {

// Kinds of serial device and the first COM number of their block of 32:
// ttyS (on-board UARTs), ttyUSB (USB-serial adapters), ttyACM (USB CDC
// devices), ttyAMA (ARM PL011 UARTs), rfcomm (Bluetooth serial), ttymxc
// (i.MX UARTs), ttyXRUSB (Exar USB UARTs).
struct DeviceKind {
    const char* prefix;
    int firstNumber;
};
constexpr DeviceKind kDeviceKinds[] = {
    {"ttyS", 1},     {"ttyUSB", 33},  {"ttyACM", 65},    {"ttyAMA", 97},
    {"rfcomm", 129}, {"ttymxc", 161}, {"ttyXRUSB", 193},
};
constexpr int kBlockSize = 32;

QString DescriptionOf(const QSerialPortInfo& info) {
    if (info.description().isEmpty())
        return info.manufacturer();
    if (info.manufacturer().isEmpty())
        return info.description();
    return info.description() + " (" + info.manufacturer() + ")";
}

} // namespace

QList<SystemSerialPort> SystemSerialPorts() {
    QList<SystemSerialPort> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append({info.systemLocation(), DescriptionOf(info)});
    return ports;
}

ComPortTable& ComPortTable::Global() {
    static ComPortTable table;
    return table;
}

void ComPortTable::SetOverrides(const QMap<int, QString>& entries) {
    FOverrides = entries;
}

void ComPortTable::SetEntry(int number, const QString& device) {
    FOverrides[number] = device;
}

void ComPortTable::SetSystemPorts(SystemSerialPortList systemPorts) {
    FSystemPorts = std::move(systemPorts);
}

QList<ComPortEntry> ComPortTable::Ports() const {
    const QList<SystemSerialPort> system = FSystemPorts();
    QList<ComPortEntry> ports;
    // A PORTS number stays reserved while its device is missing, so that no other device takes
    // it (and its stored settings) in the meantime.
    QSet<int> taken(FOverrides.keyBegin(), FOverrides.keyEnd());
    // Devices PORTS names, resolved through symlinks (by-id names, the simulator's link).
    QSet<QString> named;
    for (auto it = FOverrides.cbegin(); it != FOverrides.cend(); ++it) {
        const QString resolved = QFileInfo(it.value()).canonicalFilePath();
        if (resolved.isEmpty())
            continue; // unplugged, or the simulator not running
        named.insert(resolved);
        ComPortEntry entry{it.key(), it.value(), {}};
        for (const SystemSerialPort& port : system) {
            if (QFileInfo(port.device).canonicalFilePath() == resolved)
                entry.description = port.description;
        }
        ports.append(entry);
    }
    for (const SystemSerialPort& port : system) {
        const int number = NumberForDevice(port.device);
        if (number == 0 || taken.contains(number) ||
            named.contains(QFileInfo(port.device).canonicalFilePath()))
            continue;
        ports.append({number, port.device, port.description});
        taken.insert(number);
    }
    return ports;
}

QString ComPortTable::DevicePath(int number) const {
    if (number <= 0)
        return {};
    // A PORTS entry even when its device is missing, so that Open can name it.
    if (FOverrides.contains(number))
        return FOverrides.value(number);
    for (const ComPortEntry& port : Ports()) {
        if (port.number == number)
            return port.device;
    }
    return {};
}

int ComPortTable::NumberForDevice(const QString& devicePath) {
    const QString name = QFileInfo(devicePath).fileName();
    for (const DeviceKind& kind : kDeviceKinds) {
        const QString prefix = QString::fromLatin1(kind.prefix);
        if (!name.startsWith(prefix))
            continue;
        const QString index = name.mid(prefix.size());
        const bool canonical = !index.isEmpty() && (index == "0" || !index.startsWith('0'));
        bool ok = false;
        const int k = index.toInt(&ok);
        if (canonical && ok && k >= 0 && k < kBlockSize)
            return kind.firstNumber + k;
    }
    return 0;
}
