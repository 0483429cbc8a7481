/*
 * Wraps an IniFile whose items bind keys to fields of SERIAL and rows of the port table. Load
 * binds the nine global keys with their defaults and reads the file once into an IniDocument. It
 * looks up BaudRate<n> in COM and COM<n> in PORTS for every port, binds the five COM keys only for
 * ports whose BaudRate is non-empty, records the PORTS overrides, then loads all bindings from
 * that same document. BindPortSetup binds further ports later, so that Save writes them as well.
 */
#include "app/settings.h"

#include "support/file_io.h"
#include "support/ini_document.h"

#include <QFile>

#include <vector>

namespace {

const std::string kPortSection = "PORT";
const std::string kDeviceSection = "DEVICE";
const std::string kComSection = "COM";
const std::string kPortsSection = "PORTS";

// Nine global keys (the AddItem calls in Load) and five per port (Device, BaudRate, Databits,
// Parity, StopBit): 9 + 5 × 257 = 1294 items.
constexpr int kGlobalKeys = 9;
constexpr int kKeysPerPort = 5;
// Every port's keys fit, entry 0 included: the original 100 slots lost every port after the 18th.
constexpr int kCapacity = kGlobalKeys + kKeysPerPort * (kHighestPortNumber + 1);

// PortKey("BaudRate", 7) gives "BaudRate7".
std::string PortKey(const char* name, int n) {
    return name + std::to_string(n);
}

bool IsPortNumber(int n) {
    return n >= 0 && n <= kHighestPortNumber;
}

} // namespace

CSettingsFile::CSettingsFile(std::string path) : FFile(std::move(path), kCapacity) {}

void CSettingsFile::Load(SERIAL& serial, PORT_SETUP_TABLE& portSetup) {
    FFile.AddItem(kPortSection, "BaudRate", serial.BaudRate, 57600);
    FFile.AddItem(kPortSection, "Databits", serial.Databits, 4);
    FFile.AddItem(kPortSection, "Parity", serial.Parity, 0);
    FFile.AddItem(kPortSection, "StopBit", serial.StopBit, 0);
    FFile.AddItem(kPortSection, "Port", serial.Port, 0);
    FFile.AddItem(kPortSection, "LastUsedPort", serial.LastUsedPort, true);
    FFile.AddItem(kPortSection, "MaxPortNumb", serial.MaxPortNumb, 32);
    FFile.AddItem(kDeviceSection, "DeviceType", serial.DeviceType,
                  std::string("Reference Standard"));
    FFile.AddItem(kDeviceSection, "BackupConfig", serial.BackupConfig, false);

    // One read of the file, one walk over it for what start-up asks of the file as stored and
    // one for the bindings: the cost stays linear in the size of the file.
    const IniDocument document(ReadWholeFile(FFile.FileName()).value_or(std::string()));
    std::vector<std::string> baudKeys, portsKeys;
    for (int n = 1; n <= kHighestPortNumber; ++n) {
        baudKeys.push_back(PortKey("BaudRate", n));
        portsKeys.push_back(PortKey("COM", n));
    }
    std::vector<IniKey> keys;
    for (const std::string& key : baudKeys)
        keys.push_back({kComSection, key});
    for (const std::string& key : portsKeys)
        keys.push_back({kPortsSection, key});
    // Results come back in key order: for port n, BaudRate<n> is at n − 1 and COM<n> at
    // kHighestPortNumber + n − 1. For n = 3 these are values[2] and values[258].
    const auto values = document.Values(keys);

    std::array<bool, kHighestPortNumber + 1> stored{};
    FPortOverrides.clear();
    for (int n = 1; n <= kHighestPortNumber; ++n) {
        const auto& baud = values[n - 1];
        stored[n] = baud && !baud->empty();
        if (stored[n])
            BindPortKeys(portSetup[n], n, PORT_SETUP{});
        const auto& device = values[kHighestPortNumber + n - 1];
        if (device && !device->empty())
            FPortOverrides.insert(n, QFile::decodeName(QByteArray::fromStdString(*device)));
    }

    // Must come after the port bindings, so that the rows of stored ports receive their values.
    FFile.Load(document);

    // Built after loading, so the defaults are the file's global line settings, with device 0.
    const PORT_SETUP defaults{0, serial.BaudRate, serial.Databits, serial.Parity, serial.StopBit};
    for (int n = 1; n <= kHighestPortNumber; ++n) {
        if (!stored[n])
            portSetup[n] = defaults;
    }
}

void CSettingsFile::Save() {
    FFile.Save();
}

bool CSettingsFile::PortSetupStored(int n) const {
    return !FFile.ReadValue(kComSection, PortKey("BaudRate", n)).empty();
}

void CSettingsFile::BindPortSetup(PORT_SETUP_TABLE& portSetup, int n, const PORT_SETUP& row) {
    if (!IsPortNumber(n))
        return;
    // A bound row is the very variable its existing items save, so assigning it is enough; binding
    // again would add the same keys a second time.
    if (FBound[n])
        portSetup[n] = row;
    else
        BindPortKeys(portSetup[n], n, row);
}

void CSettingsFile::BindPortKeys(PORT_SETUP& row, int n, const PORT_SETUP& defaults) {
    FFile.AddItem(kComSection, PortKey("Device", n), row.Device, defaults.Device);
    FFile.AddItem(kComSection, PortKey("BaudRate", n), row.BaudRate, defaults.BaudRate);
    FFile.AddItem(kComSection, PortKey("Databits", n), row.Databits, defaults.Databits);
    FFile.AddItem(kComSection, PortKey("Parity", n), row.Parity, defaults.Parity);
    FFile.AddItem(kComSection, PortKey("StopBit", n), row.StopBit, defaults.StopBit);
    FBound[n] = true;
}
