#pragma once

#include <cstdint>
#include <string_view>

// CRC-16/XMODEM (polynomial 0x1021, initial value 0), the check of YMODEM's CRC mode.
std::uint16_t crc16Xmodem(std::string_view data);

// Sum of the bytes modulo 256, the check of YMODEM's checksum mode.
std::uint8_t checksum8(std::string_view data);

// CRC-32 as zip and most tools compute it, for reporting received images.
std::uint32_t crc32(std::string_view data);
