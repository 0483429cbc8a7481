#pragma once

#include <optional>
#include <string>
#include <string_view>

// A firmware image names its version with the marker QUORLINK-FW-VERSION=<version>; the version
// is the digits and points that follow it (at most 32), whatever comes after them.
inline constexpr std::string_view kFirmwareVersionMarker = "QUORLINK-FW-VERSION=";

std::optional<std::string> firmwareVersionOf(std::string_view image);
