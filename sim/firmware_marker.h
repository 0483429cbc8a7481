#pragma once

#include <optional>
#include <string>
#include <string_view>

// A firmware image names its version with the marker QUORLINK-FW-VERSION=<text>; the text runs
// up to the first byte that is no printable character or is a blank (at most 32 bytes).
inline constexpr std::string_view kFirmwareVersionMarker = "QUORLINK-FW-VERSION=";

std::optional<std::string> firmwareVersionOf(std::string_view image);
