#include "sim/firmware_marker.h"

std::optional<std::string> firmwareVersionOf(std::string_view image) {
    const auto at = image.find(kFirmwareVersionMarker);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string version;
    for (auto i = at + kFirmwareVersionMarker.size(); i < image.size() && version.size() < 32;
         ++i) {
        const auto c = static_cast<unsigned char>(image[i]);
        if (c <= ' ' || c >= 0x7F)
            break;
        version.push_back(static_cast<char>(c));
    }
    if (version.empty())
        return std::nullopt;
    return version;
}
