#pragma once
// 77-bit FT8/FT4 messages: packing, unpacking and callsign hashes.
#include <array>
#include <cstdint>

namespace qv {

// Payload bit i (0..76) is bit 7 - (i % 8) of byte i / 8; bits 77..79 are zero.
using Payload77 = std::array<std::uint8_t, 10>;

}  // namespace qv
