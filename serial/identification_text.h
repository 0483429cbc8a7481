#pragma once
// What the instrument's identification answers mean: the device kind of an
// identification line and the number of a version answer.

#include <optional>
#include <string>

// The device kinds: list position of the device box, the Device column of the
// per-port table and the value of "-dev".
enum DeviceType : int { RS = 0, SG = 1 };

// The texts of the device kinds, in the order of the device box.
const char* DeviceTypeText(DeviceType kind);

// The kind named by the first three characters of an identification line
// ("ref" or "sig", in any case); nothing for any other line.
std::optional<DeviceType> DeviceTypeOfIdentification(const std::string& line);

// The version number that stands for an answer that is not a number.
constexpr double kUnknownFirmwareVersion = 9999.9999;

// The number formed by the first four characters of a version answer, read
// with a point or a comma as the decimal separator; kUnknownFirmwareVersion
// when those characters are not a decimal number. The C library's locale
// does the conversion, whatever its decimal separator.
double FirmwareVersionNumber(const std::string& answer);
