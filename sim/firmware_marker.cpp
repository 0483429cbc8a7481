#include "sim/firmware_marker.h"

// Searches for the first occurrence of the marker and collects the version that follows it, or
// returns nothing if there is no marker or no version.
std::optional<std::string> firmwareVersionOf(std::string_view image) {
    const auto at = image.find(kFirmwareVersionMarker);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string version;
    for (auto i = at + kFirmwareVersionMarker.size(); i < image.size() && version.size() < 32;
         ++i) {
        const char c = image[i];
        // Collection stops at the first byte that is neither a digit nor a point: "1.4.2-beta"
        // after the marker yields "1.4.2".
        if ((c < '0' || c > '9') && c != '.')
            break;
        version.push_back(c);
    }
    if (version.empty())
        return std::nullopt;
    return version;
}
