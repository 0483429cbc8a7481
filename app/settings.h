#pragma once
// The program's settings file: default line settings, the last used port, the device kind, two
// options, and the line settings and device kind of every port stored so far.

#include "support/ini_file.h"

#include <QMap>
#include <QString>

#include <array>
#include <cstdint>
#include <string>

// Default line settings for ports without stored keys, and the current choices.
struct SERIAL {
    std::int32_t BaudRate = 57600;
    std::int32_t Databits = 4; // code: 0..4 = 4..8 data bits
    std::int32_t Parity = 0;   // code: none, odd, even, mark, space
    std::int32_t StopBit = 0;  // code: 1, 1.5, 2 stop bits
    std::int32_t Port = 0;     // n of COMn; 0 = none
    bool LastUsedPort = true;
    std::int32_t MaxPortNumb = 32;
    std::string DeviceType = "Reference Standard";
    bool BackupConfig = false;
};

// Line settings and device kind of one port.
struct PORT_SETUP {
    std::int32_t Device = 0; // 0 Reference Standard, 1 Signal Generator
    std::int32_t BaudRate = 57600;
    std::int32_t Databits = 4;
    std::int32_t Parity = 0;
    std::int32_t StopBit = 0;
};

constexpr int kHighestPortNumber = 256;
// Entry 0 belongs to no port; it serves while no port is chosen.
using PORT_SETUP_TABLE = std::array<PORT_SETUP, kHighestPortNumber + 1>;

// The settings file and its bindings to the main window's SERIAL record and port table.
class CSettingsFile {
public:
    explicit CSettingsFile(std::string path);

    // Binds the global keys to serial and the keys of every stored port to its row, loads them,
    // and gives every port without stored keys device 0 and the loaded default line settings.
    // Reads the COMn=/path entries of the PORTS section on the way. The bound variables must
    // outlive every Save.
    void Load(SERIAL& serial, PORT_SETUP_TABLE& portSetup);

    // Writes every bound variable; throws IniFileError when the file cannot be written.
    void Save();

    // Whether the file on disk holds a non-empty BaudRate<n> in section COM.
    bool PortSetupStored(int n) const;

    // Sets row n and binds its five keys, so that they are written at the next Save. A port's
    // keys are bound once: a later call only sets the row, which the first binding saves.
    void BindPortSetup(PORT_SETUP_TABLE& portSetup, int n, const PORT_SETUP& row);

    const IniFile& File() const { return FFile; }
    // The COMn=/path entries of the PORTS section (n from 1 to kHighestPortNumber) found by Load.
    const QMap<int, QString>& PortOverrides() const { return FPortOverrides; }

private:
    void BindPortKeys(PORT_SETUP& row, int n, const PORT_SETUP& defaults);

    IniFile FFile;
    std::array<bool, kHighestPortNumber + 1> FBound{};
    QMap<int, QString> FPortOverrides;
};
