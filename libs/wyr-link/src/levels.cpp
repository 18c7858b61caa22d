/*
 * Converts between the duration of a burst and the payload it carries at a given level.
 * burst_capacity goes from seconds to the bytes that fit, and burst_samples from bytes to a length
 * in samples; both count whole codewords and round up to whole symbols.
 */
#include "wyr/link/levels.hpp"

#include <algorithm>
#include <cmath>

namespace wyr::link {
namespace {

std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

}  // namespace

unsigned bits_per_carrier(LinkModulation modulation) {
    switch (modulation) {
        case LinkModulation::Bpsk: return 1;
        case LinkModulation::Qpsk: return 2;
        case LinkModulation::Qam16: return 4;
    }
    return 4;
}

unsigned bits_per_symbol(LinkModulation modulation) {
    return bits_per_carrier(modulation) * 35;
}

std::size_t burst_capacity(LinkLevel level, double seconds) {
    // NaN and negative durations fit nothing; an absurdly long one is bounded by the 4095 bytes.
    const double samples = std::isnan(seconds) ? 0.0 : std::clamp(seconds * kLinkSampleRate, 0.0, 1e12);
    const auto symbols = static_cast<std::size_t>(samples) / 320;
    // Also keeps the unsigned subtraction below from wrapping.
    if (symbols < kBurstFixedSymbols) return 0;
    const std::size_t budget = symbols - kBurstFixedSymbols;
    const std::size_t bytes = level.codeword_bytes();
    const std::size_t per_codeword = kCodewordBits * level.repeats();
    const std::size_t per_symbol = bits_per_symbol(level.modulation());
    std::size_t codewords = 0;
    // Rounds the total up to whole symbols: 141 bits at 70 per symbol take 3. The result is a
    // multiple of the codeword size, or 0 when not even one fits.
    while (ceil_div((codewords + 1) * per_codeword, per_symbol) <= budget &&
           (codewords + 1) * bytes <= kMaxPayloadBytes) {
        ++codewords;
    }
    return codewords * bytes;
}

std::size_t burst_payload_symbols(LinkLevel level, std::size_t bytes) {
    // A partly filled codeword costs as much as a full one.
    const std::size_t codewords = ceil_div(bytes, level.codeword_bytes());
    return ceil_div(kCodewordBits * level.repeats() * codewords, bits_per_symbol(level.modulation()));
}

std::size_t burst_samples(std::uint8_t level, std::uint64_t bytes) {
    // Checks the level before it indexes kLinkLevels; an unknown level or an empty payload yields
    // the fixed part alone.
    if (level >= kLinkLevels.size() || bytes == 0) return kBurstFixedSamples;
    // Bounded so that no length overflows; a real payload is below 4096 bytes anyway.
    const auto clamped = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, 1u << 30));
    return kBurstFixedSamples + 320 * burst_payload_symbols(kLinkLevels[level], clamped);
}

}  // namespace wyr::link
