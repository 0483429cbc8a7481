/*
 * Builds the version text shown to the user from three number strings, and splits a product name
 * into two parts at its first slash.
 */
#include "app/version_texts.h"

#include <algorithm>

namespace {

std::string TwoDigits(const std::string& number) {
    // Only a one-character number is padded: "5" gives "05", an empty string gives "0", and "12"
    // stays as it is.
    return number.size() < 2 ? "0" + number : number;
}

} // namespace

std::string VersionText(const std::string& major, const std::string& minor,
                        const std::string& release) {
    std::string text = "v. " + major + "." + TwoDigits(minor);
    if (!release.empty() && release != "0")
        text += "." + TwoDigits(release);
    return text;
}

std::pair<std::string, std::string> SplitProductName(const std::string& name) {
    const std::size_t slash = name.find('/');
    if (slash == std::string::npos)
        return {name, {}};
    // One character each side of the "/" is the blank that frames it.
    const std::string first = name.substr(0, slash > 0 ? slash - 1 : 0);
    // For "MARLOVEX / Quorlink" the slash is at 9, so the first part is the 8 characters before
    // the blank and the second part starts at 11.
    const std::string second = slash + 2 <= name.size() ? name.substr(slash + 2) : std::string();
    return {first, second};
}
