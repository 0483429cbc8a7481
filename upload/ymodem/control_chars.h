#pragma once
// Control characters of the XMODEM family on the wire.

#include <cstdint>

namespace ymodem {
constexpr std::uint8_t SOH = 0x01; // header of a 128-byte block
constexpr std::uint8_t STX = 0x02; // header of a 1024-byte block
constexpr std::uint8_t EOT = 0x04;
constexpr std::uint8_t ACK = 0x06;
constexpr std::uint8_t NAK = 0x15; // checksum-mode start, or block rejected
constexpr std::uint8_t CAN = 0x18;
constexpr std::uint8_t CRC_START = 'C';
constexpr std::uint8_t STREAM_START = 'G';
// What either side writes to cancel the transfer.
constexpr char CANCEL[] = {CAN, CAN};
} // namespace ymodem
