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

QList<ComPortEntry> ComPortTable::Ports() const {
    QList<ComPortEntry> ports;
    QSet<int> taken;
    const QList<QSerialPortInfo> system = QSerialPortInfo::availablePorts();
    for (auto it = FOverrides.cbegin(); it != FOverrides.cend(); ++it) {
        ComPortEntry entry{it.key(), it.value(), {}};
        for (const QSerialPortInfo& info : system) {
            if (info.systemLocation() == it.value())
                entry.description = DescriptionOf(info);
        }
        ports.append(entry);
        taken.insert(it.key());
    }
    for (const QSerialPortInfo& info : system) {
        const int number = NumberForDevice(info.systemLocation());
        if (number == 0 || taken.contains(number))
            continue;
        ports.append({number, info.systemLocation(), DescriptionOf(info)});
        taken.insert(number);
    }
    return ports;
}

QString ComPortTable::DevicePath(int number) const {
    if (number <= 0)
        return {};
    if (FOverrides.contains(number))
        return FOverrides.value(number);
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (NumberForDevice(info.systemLocation()) == number)
            return info.systemLocation();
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
