#pragma once
// Check values of XMODEM/YMODEM blocks, computed over the data bytes only.

#include <cstddef>
#include <cstdint>

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final XOR.
std::uint16_t Crc16Xmodem(const std::uint8_t* data, std::size_t size);

// Sum of the bytes modulo 256.
std::uint8_t Checksum8(const std::uint8_t* data, std::size_t size);
