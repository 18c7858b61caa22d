#pragma once
// The channel symbols of the two modes (counts, FT8's symbol length and synchronisation),
// shared by encoding, synthesis, the decoders and the developer programs.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qv {

inline constexpr std::size_t kFt8Symbols = 79;   // tones 0-7
inline constexpr std::size_t kFt4Symbols = 105;  // tones 0-3

// 1920 samples at 12000 Hz: 0.16 s, and bins of 6.25 Hz, the tone spacing.
inline constexpr std::size_t kFt8SymbolSamples = 1920;

// FT8's 7x7 Costas array, sent as symbols 0-6, 36-42 and 72-78.
inline constexpr std::array<std::uint8_t, 7> kFt8Costas = {3, 1, 4, 0, 6, 5, 2};
inline constexpr std::array<std::size_t, 3> kFt8CostasBlocks = {0, 36, 72};

using Ft8Tones = std::array<std::uint8_t, kFt8Symbols>;
using Ft4Tones = std::array<std::uint8_t, kFt4Symbols>;

}  // namespace qv
