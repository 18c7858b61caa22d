/*
 * Packs values into vectors of one bit per byte and back, and computes a CRC-16 over bytes,
 * highest bit first throughout.
 */
#include "wyr/link/bits.hpp"

namespace wyr::link {

std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    // Starts from 0xFFFF and applies no final XOR, so empty input returns 0xFFFF.
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

std::uint16_t crc16(std::string_view text) {
    return crc16(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::uint8_t> bits_to_bytes(std::span<const std::uint8_t> bits) {
    // Rounds up to whole bytes and leaves the spare low bits zero: 1, 0, 1 becomes 0xA0.
    std::vector<std::uint8_t> bytes((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] != 0) bytes[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    }
    return bytes;
}

std::vector<std::uint8_t> bytes_to_bits(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> bits;
    bits.reserve(bytes.size() * 8);
    for (const std::uint8_t byte : bytes) append_bits(bits, byte, 8);
    return bits;
}

// `width` must not exceed 64, as a longer shift is undefined; bits of `value` above it are
// dropped.
void append_bits(std::vector<std::uint8_t>& bits, std::uint64_t value, unsigned width) {
    for (unsigned i = width; i-- > 0;) bits.push_back(static_cast<std::uint8_t>((value >> i) & 1u));
}

// Needs at + width to lie within `bits`.
std::uint64_t read_bits(std::span<const std::uint8_t> bits, std::size_t at, unsigned width) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = (value << 1) | (bits[at + i] & 1u);
    return value;
}

}  // namespace wyr::link
