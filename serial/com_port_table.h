#pragma once
// Maps the program's COMn port names to Linux devices. Entries from the
// settings file's PORTS section win; every other serial device the system
// reports gets a fixed number by its kind (ttyS<k> = COM<k+1>,
// ttyUSB<k> = COM<k+33>, ttyACM<k> = COM<k+65>, further kinds in further
// blocks of 32), so a port keeps its number when others come and go.
// Only devices present now are listed; a device that PORTS names (also
// through a symlink) is listed under its first PORTS number only, and a PORTS
// path that is no terminal not at all. A device that has a /dev/serial/by-id
// link is described by that link's name (maker, product, serial number).

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

struct ComPortEntry {
    int number = 0;      // n of COMn
    QString device;      // /dev/ttyUSB0, or a symlink / pty path from PORTS
    QString description; // what the system says about it (USB product, ...)
};

// A serial device as the system reports it.
struct SystemSerialPort {
    QString device; // /dev/ttyUSB0
    QString description;
};
using SystemSerialPortList = std::function<QList<SystemSerialPort>()>;

// The serial devices present now, from the system's own enumeration.
QList<SystemSerialPort> SystemSerialPorts();

class ComPortTable {
public:
    // The table the running program uses (the serial component resolves
    // PortNum through it).
    static ComPortTable& Global();

    // COMn=/path entries of the PORTS section; replaces earlier ones.
    void SetOverrides(const QMap<int, QString>& entries);
    void SetEntry(int number, const QString& device); // one override
    // Where the system's devices come from (SystemSerialPorts unless set).
    void SetSystemPorts(SystemSerialPortList systemPorts);
    // The folder of by-id links that name devices (/dev/serial/by-id unless set).
    void SetByIdFolder(const QString& folder);
    // Whether this program holds `device` open. Such a device is always listed: the system's
    // enumeration probes some ports by opening them, which our exclusive open refuses.
    void SetHeld(const QString& device, bool held);
    // The rate `device` read back when it was last set: an adapter that runs its clock's nearest
    // rate (57553 baud for 57600) has that shown in its description. Equal rates show nothing.
    void SetRateInUse(const QString& device, int asked, int inUse);

    // Every port now present: overrides first, then the system's devices.
    QList<ComPortEntry> Ports() const;
    // The device of COMn: its PORTS entry (present or not) or the listed
    // system device; empty when there is none.
    QString DevicePath(int number) const;
    // The fixed number of a system device path (/dev/ttyUSB2 -> 35); 0 when unknown.
    static int NumberForDevice(const QString& devicePath);

private:
    QMap<int, QString> FOverrides;
    SystemSerialPortList FSystemPorts = SystemSerialPorts;
    QString FByIdFolder = QStringLiteral("/dev/serial/by-id");
    QString Described(const QString& device, const QString& description) const;

    mutable std::mutex FHeldLock; // SetHeld and SetRateInUse come from the threads that open ports
    QStringList FHeld;
    QMap<QString, QString> FRatesInUse; // canonical device path -> what its description adds
};
