#pragma once
// Channel-symbol counts of the two modes, shared by encoding, synthesis and the decoders.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qv {

inline constexpr std::size_t kFt8Symbols = 79;   // tones 0-7
inline constexpr std::size_t kFt4Symbols = 105;  // tones 0-3

using Ft8Tones = std::array<std::uint8_t, kFt8Symbols>;
using Ft4Tones = std::array<std::uint8_t, kFt4Symbols>;

}  // namespace qv
