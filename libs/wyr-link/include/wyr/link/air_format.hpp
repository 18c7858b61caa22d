#pragma once
// AIR FORMAT. The generator seeds of the data-link waveform. The other station regenerates the
// interleaver, the pilots, the fill bits and the training symbols from exactly these values, so
// changing one breaks every link with a station that has the old one; the golden vectors in
// tests/air_format_test.cpp fail with "air format changed" when they move.
#include <cstdint>

namespace wyr::link {

inline constexpr std::uint64_t kSeedInterleave = 0x57595220494C5631ull;  // "WYR ILV1"
inline constexpr std::uint64_t kSeedPilot = 0x57595220504C5431ull;       // "WYR PLT1"
inline constexpr std::uint64_t kSeedFill = 0x57595220464C4C31ull;        // "WYR FLL1"
inline constexpr std::uint64_t kSeedSync = 0x57595220535943B1ull;        // "WYR SYC1", top bit set
inline constexpr std::uint64_t kSeedReference = 0x57595220524546B1ull;   // "WYR REF1", top bit set

}  // namespace wyr::link
