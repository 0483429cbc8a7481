/*
 * Computes the checks used on transferred data: a bitwise CRC-16 with no reflection, an 8-bit sum,
 * and a reflected CRC-32 with inverted start and result. Each runs byte by byte and needs no
 * table.
 */
#include "sim/checks.h"

std::uint16_t crc16Xmodem(std::string_view data) {
    std::uint16_t crc = 0;
    for (unsigned char byte : data) {
        // The byte enters the top eight bits, and each of the eight shifts then feeds out its most
        // significant bit.
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

std::uint8_t checksum8(std::string_view data) {
    unsigned sum = 0;
    for (unsigned char byte : data)
        sum += byte;
    // Only the low eight bits are kept: bytes 0xFF and 0x02 sum to 257, which gives 1.
    return static_cast<std::uint8_t>(sum);
}

std::uint32_t crc32(std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}
