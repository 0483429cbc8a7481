#include "support/line_framer.h"

#include <cstring>

namespace {

constexpr char kLineEnd[] = "\r\n";

} // namespace

void LineFramer::Append(const char* data, int count) {
    if (count > 0)
        FBuffer.append(data, strnlen(data, static_cast<std::size_t>(count)));
    Bound();
}

void LineFramer::Bound() {
    if (FBuffer.find(kLineEnd) != std::string::npos)
        return;
    // A CR at the end may be the first half of the line end.
    const std::size_t kept = FBuffer.ends_with('\r') ? 1 : 0;
    if (!FOverlong && FBuffer.size() - kept <= kMaxLineLength)
        return;
    FOverlong = true;
    FBuffer.erase(0, FBuffer.size() - kept);
}

std::optional<LineFramer::Line> LineFramer::Next() {
    const std::size_t end = FBuffer.find(kLineEnd);
    if (end == std::string::npos)
        return std::nullopt;
    Line line;
    if (!FOverlong && end <= kMaxLineLength)
        line.text = FBuffer.substr(0, end);
    FOverlong = false;
    FBuffer.erase(0, end + 2);
    // What followed the line end in the same chunk is held to the bound too.
    Bound();
    return line;
}

void LineFramer::Clear() {
    FBuffer.clear();
    FOverlong = false;
}
