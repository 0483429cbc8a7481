#pragma once
// What one backup reads and where it writes: the file-name prefix, the stamp in the files'
// first lines, and the DEVICE_FILES record for the identified device kind.

#include "backup/device_files.h"

#include <string>

// "RS" or "SG" and the last three characters of the serial number; "/" and control characters
// become "_", so that the name stays a file name in the chosen folder.
std::string FilePrefix(const char* deviceCode, const std::string& serialNumber);

struct StampTime {
    int year, month, day, hour, minute;
};

// "ver=2.0, sn=<serial> @ <year>-<month>-<day> <hour>:<minute>", numbers without leading zeros.
std::string BackupStamp(const std::string& serialNumber, const StampTime& time);

struct BackupRequest {
    std::string deviceType;   // "Reference Standard" or "Signal Generator"
    std::string folder;       // local 8-bit path, without a trailing "/"
    std::string serialNumber; // as the identification showed it
    StampTime time;
    double firmwareVersion;
};

// Fills `files` for the device kind with the names that the firmware version has; false for a
// device type that is neither kind (nothing is filled then).
bool FillDeviceFiles(const BackupRequest& request, DEVICE_FILES& files);

// The archive beside the files: folder + "/" + prefix + ".zip".
std::string ArchivePath(const BackupRequest& request);
// The archive of a backup that lacks a file: folder + "/" + prefix + "-partial.zip", so that it
// never takes the place of a complete one.
std::string PartialArchivePath(const BackupRequest& request);
