/*
 * Builds and reads block 0 of a YMODEM batch. FillBatchHeader writes the bare file name, a NUL and
 * the size digits into a cleared packet. ParseBatchHeader splits a received block at its first NUL
 * and reads the digits that follow.
 */
#include "upload/ymodem/batch_header.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
constexpr int kHeaderSize = 128;
}

void FillBatchHeader(TVaPacket& packet, const QString& path) {
    const QFileInfo info(path);
    const QByteArray digits = info.exists() ? QByteArray::number(info.size()) : QByteArray("-1");
    const QString name = info.fileName();
    // Name, NUL, digits, and at least one NUL after them.
    const int nameRoom = kHeaderSize - 2 - static_cast<int>(digits.size());
    const int nameLength = std::min(static_cast<int>(name.size()), nameRoom);
    for (int i = 0; i < nameLength; ++i)
        packet[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(name[i].unicode() & 0xFF);
    packet[static_cast<std::size_t>(nameLength)] = 0;
    std::memcpy(packet.data() + nameLength + 1, digits.constData(),
                static_cast<std::size_t>(digits.size()));
}

TBatchHeader ParseBatchHeader(const std::uint8_t* data, int size) {
    const auto* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + size;
    const char* nameEnd = std::find(begin, end, '\0');
    TBatchHeader header{QByteArray(begin, nameEnd - begin), 0};
    const char* digit = nameEnd == end ? end : nameEnd + 1;
    if (digit == end || *digit < '0' || *digit > '9') {
        header.size = std::numeric_limits<std::int64_t>::max();
        return header;
    }
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    for (; digit != end && *digit >= '0' && *digit <= '9'; ++digit) {
        const int value = *digit - '0';
        // Checking before multiplying keeps the sum from wrapping; past that point the size stays
        // at kMax.
        header.size = header.size > (kMax - value) / 10 ? kMax : header.size * 10 + value;
    }
    return header;
}
