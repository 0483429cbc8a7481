/*
 * Maps COM numbers to serial device paths. Numbers listed in the PORTS overrides come first.
 * System ports, plus devices marked held that enumeration misses, then get numbers from their kind
 * and index, in blocks of 32. Descriptions prefer by-id link names and gain a note when the rate
 * in use differs from the one asked for. Held devices and rate notes share one lock, while
 * overrides, the system port source and the by-id folder are set without it.
 */
#include "serial/com_port_table.h"

#include "serial/tty_kind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSet>

#include <algorithm>

namespace {

// Kinds of serial device and the first COM number of their block of 32:
// ttyS (on-board UARTs), ttyUSB (USB-serial adapters), ttyACM (USB CDC
// devices), ttyAMA (ARM PL011 UARTs), rfcomm (Bluetooth serial), ttymxc
// (i.MX UARTs), ttyXRUSB (Exar USB UARTs).
struct DeviceKind {
    const char* prefix;
    // COM number of index 0; index k gets firstNumber + k, so ttyUSB3 is COM36.
    int firstNumber;
};
constexpr DeviceKind kDeviceKinds[] = {
    {"ttyS", 1},     {"ttyUSB", 33},  {"ttyACM", 65},    {"ttyAMA", 97},
    {"rfcomm", 129}, {"ttymxc", 161}, {"ttyXRUSB", 193},
};
constexpr int kBlockSize = 32;

// With both strings empty the result is empty.
QString DescriptionOf(const QSerialPortInfo& info) {
    if (info.description().isEmpty())
        return info.manufacturer();
    if (info.manufacturer().isEmpty())
        return info.description();
    return info.description() + " (" + info.manufacturer() + ")";
}

// An empty result marks a path that does not exist; callers treat it as a missing device.
QString Canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// The by-id link names of the devices they point to.
QMap<QString, QString> ByIdNames(const QString& folder) {
    QMap<QString, QString> names;
    const QDir links(folder);
    for (const QString& name : links.entryList(QDir::System | QDir::Files, QDir::Name)) {
        const QString device = Canonical(links.filePath(name));
        // Links are visited in name order and only the first one to a device is kept.
        if (!device.isEmpty() && !names.contains(device))
            names.insert(device, name);
    }
    return names;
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

void ComPortTable::SetByIdFolder(const QString& folder) {
    FByIdFolder = folder;
}

void ComPortTable::SetHeld(const QString& device, bool held) {
    std::lock_guard lock(FHeldLock);
    // Removing first leaves at most one entry per device, however often it is marked.
    FHeld.removeAll(device);
    if (held)
        FHeld.append(device);
}

void ComPortTable::SetRateInUse(const QString& device, int asked, int inUse) {
    const QString key = Canonical(device);
    std::lock_guard lock(FHeldLock);
    // Keyed by canonical path, so that a symlink and its target share one note. Equal rates clear
    // the note.
    if (asked == inUse)
        FRatesInUse.remove(key);
    else
        FRatesInUse.insert(key, QStringLiteral("%1 baud in use for %2 baud").arg(inUse).arg(asked));
}

QString ComPortTable::Described(const QString& device, const QString& description) const {
    std::lock_guard lock(FHeldLock);
    const QString rate = FRatesInUse.value(Canonical(device));
    if (rate.isEmpty())
        return description;
    // For example, "USB serial" with 9600 in use for 19200 becomes "USB serial, 9600 baud in use
    // for 19200 baud".
    return description.isEmpty() ? rate : description + ", " + rate;
}

QList<ComPortEntry> ComPortTable::Ports() const {
    // Called anew on every Ports call, so the list reflects the devices present now.
    QList<SystemSerialPort> system = FSystemPorts();
    {
        std::lock_guard lock(FHeldLock);
        // Held devices that no enumerated port resolves to are appended without a description, so
        // a port held open still gets a number.
        for (const QString& held : FHeld) {
            const QString device = Canonical(held);
            if (std::none_of(system.cbegin(), system.cend(), [&](const SystemSerialPort& port) {
                    return Canonical(port.device) == device;
                }))
                system.append({held, {}});
        }
    }
    const QMap<QString, QString> byIdNames = ByIdNames(FByIdFolder);
    const auto describe = [&](const QString& resolved, const QString& described) {
        return Described(resolved, byIdNames.value(resolved, described));
    };
    QList<ComPortEntry> ports;
    // A PORTS number stays reserved while its device is missing, so that no other device takes
    // it (and its stored settings) in the meantime.
    QSet<int> taken(FOverrides.keyBegin(), FOverrides.keyEnd());
    // Devices PORTS names, resolved through symlinks (by-id names, the simulator's link).
    QSet<QString> named;
    for (auto it = FOverrides.cbegin(); it != FOverrides.cend(); ++it) {
        const QString resolved = Canonical(it.value());
        // Unplugged, the simulator not running, no serial line, or listed under a lower number.
        if (resolved.isEmpty() || named.contains(resolved))
            continue;
        // Entries resolving to a non-terminal or the System kind are left out.
        const TtyKind kind = TtyKindOfPath(QFile::encodeName(resolved).toStdString());
        if (kind == TtyKind::NotTerminal || kind == TtyKind::System)
            continue;
        named.insert(resolved);
        ComPortEntry entry{it.key(), it.value(), {}};
        // When several system ports resolve to the device, the last one's description is kept.
        for (const SystemSerialPort& port : system) {
            if (Canonical(port.device) == resolved)
                entry.description = port.description;
        }
        entry.description = describe(resolved, entry.description);
        ports.append(entry);
    }
    for (const SystemSerialPort& port : system) {
        // A 0 marks a name outside the known kinds. taken stops two devices from claiming one
        // number, and named keeps a device already listed under a PORTS number from appearing
        // twice.
        const int number = NumberForDevice(port.device);
        const QString resolved = Canonical(port.device);
        if (number == 0 || taken.contains(number) || named.contains(resolved))
            continue;
        ports.append({number, port.device, describe(resolved, port.description)});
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
    // Otherwise it builds the whole Ports list, enumerating again and resolving links on each
    // call.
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
        // Rejects a bare prefix and leading zeros, so ttyS01 does not alias ttyS1; ttyS0 itself
        // passes.
        const bool canonical = !index.isEmpty() && (index == "0" || !index.startsWith('0'));
        bool ok = false;
        const int k = index.toInt(&ok);
        // ttyACM31 gives 65 + 31 = 96; ttyACM32 lies outside the block and falls through to the
        // next kinds, ending in 0.
        if (canonical && ok && k >= 0 && k < kBlockSize)
            return kind.firstNumber + k;
    }
    return 0;
}
