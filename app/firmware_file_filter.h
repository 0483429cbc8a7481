#pragma once
// The firmware file filters of the two device kinds.

#include <QString>

// The open dialog's filter for a device kind's text ("Reference Standard", "Signal Generator");
// empty for any other text.
QString FirmwareFileFilter(const QString& deviceKind);

// The filter entry chosen first: the device kind's firmware packages.
constexpr int kFirmwareFilterIndex = 4;
