#pragma once
// The six speed levels of a burst's payload and the sizes that follow from them.
#include <array>
#include <cstdint>

#include "wyr/link/ldpc.hpp"
#include "wyr/link/ofdm.hpp"

namespace wyr::link {

enum class LinkModulation : std::uint8_t { Bpsk = 0, Qpsk = 1, Qam16 = 2 };

// A level as its stored 32-bit word: byte 0 the code (1 = R34, 0 = R12), byte 1 the
// modulation, byte 2 the level number, byte 3 the repeat count.
struct LinkLevel {
    std::uint32_t word = 0;

    bool uses_r34() const { return (word & 0xFFu) == 1; }
    LinkModulation modulation() const { return static_cast<LinkModulation>((word >> 8) & 0xFFu); }
    unsigned number() const { return (word >> 16) & 0xFFu; }
    unsigned repeats() const { return word >> 24; }
    const LinkLdpcCode& code() const { return uses_r34() ? r34_code() : r12_code(); }
    // Payload bytes per codeword: k / 8 less the codeword's CRC-16.
    unsigned codeword_bytes() const { return uses_r34() ? 106 : 70; }
};

inline constexpr std::array<LinkLevel, 6> kLinkLevels = {
    LinkLevel{0x04000000}, LinkLevel{0x01010000}, LinkLevel{0x01020100},
    LinkLevel{0x01030101}, LinkLevel{0x01040200}, LinkLevel{0x01050201},
};

inline constexpr std::size_t kBurstFixedSymbols = 35;  // training and four header copies
inline constexpr std::size_t kBurstFixedSamples = 11200;
inline constexpr std::size_t kCodewordBits = 1152;
inline constexpr std::size_t kMaxPayloadBytes = 4095;  // the header's 12-bit length

// 1, 2 or 4.
unsigned bits_per_carrier(LinkModulation modulation);
// 35, 70 or 140.
unsigned bits_per_symbol(LinkModulation modulation);

// The most payload bytes a burst of this level carries within the duration.
std::size_t burst_capacity(LinkLevel level, double seconds);
// Payload OFDM symbols for a payload of that many bytes.
std::size_t burst_payload_symbols(LinkLevel level, std::size_t bytes);
// The burst's length in samples; 11200 for no payload or a level of 6 or more.
std::size_t burst_samples(std::uint8_t level, std::uint64_t bytes);

}  // namespace wyr::link
