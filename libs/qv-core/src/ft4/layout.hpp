#pragma once
// The FT4 frame as the receiver reads it: 105 symbols, the four
// synchronisation blocks, the three runs of data symbols and the Gray map.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qv::ft4 {

inline constexpr std::size_t kSymbols = 105;

struct SyncBlock {
    std::size_t first_symbol;
    std::array<std::uint8_t, 4> tones;
};
inline constexpr std::array<SyncBlock, 4> kSyncBlocks{{
    {1, {0, 1, 3, 2}},
    {34, {1, 0, 2, 3}},
    {67, {2, 3, 1, 0}},
    {100, {3, 2, 0, 1}},
}};

// Data symbols 5-33, 38-66 and 71-99; data symbol k carries codeword bits
// 2k (high) and 2k + 1.
inline constexpr std::array<std::size_t, 3> kDataRuns{5, 38, 71};
inline constexpr std::size_t kDataRunSymbols = 29;

// Tone of each 2-bit value.
inline constexpr std::array<std::uint8_t, 4> kGray{0, 1, 3, 2};

}  // namespace qv::ft4
