#pragma once
// Bit lists and the two checksums of the data link. A bit is one byte holding 0 or 1; a bit
// list becomes bytes most significant bit first.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace wyr::link {

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial 0xFFFF, no reflection, no final XOR. It
// protects beacons, burst headers and payload codewords.
std::uint16_t crc16(std::span<const std::uint8_t> bytes);
std::uint16_t crc16(std::string_view text);

// ceil(count / 8) bytes; bit i (non-zero meaning 1) goes to weight 128 >> (i % 8) of byte i / 8.
std::vector<std::uint8_t> bits_to_bytes(std::span<const std::uint8_t> bits);
// Eight bits per byte, most significant first.
std::vector<std::uint8_t> bytes_to_bits(std::span<const std::uint8_t> bytes);

// Appends the low `width` bits of value, most significant first.
void append_bits(std::vector<std::uint8_t>& bits, std::uint64_t value, unsigned width);
// Reads `width` bits from position `at` onward, most significant first.
std::uint64_t read_bits(std::span<const std::uint8_t> bits, std::size_t at, unsigned width);

}  // namespace wyr::link
