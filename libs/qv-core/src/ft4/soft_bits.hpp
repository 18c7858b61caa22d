#pragma once
// Soft bits of an FT4 frame from its tone correlations. Each data symbol is
// judged together with its neighbours: every tone sequence a window of
// consecutive symbols may carry is scored by the noncoherent likelihood of
// its summed correlation (the phase runs on from symbol to symbol, so the
// signal adds up coherently across the window), and a symbol's bits are
// marginalised over the sequences. A single-symbol window holds up best when
// the phase wanders; five-symbol windows gain over two decibels on a steady
// channel.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ft4/frame.hpp"
#include "qv/ldpc.hpp"

namespace qv::ft4 {

using SoftBits = std::array<float, LDPC_N>;

struct Levels {
    double noise = 0.0;  // mean noise power of one tone correlation
    double q = 0.0;      // signal power of one symbol over `noise`
    std::int32_t snr_db = 0;
};

Levels estimate_levels(const ToneCorrelations& c);

struct SoftBitSets {
    SoftBits single{};
    // Five-symbol windows with the judged symbol second, third and fourth.
    std::array<SoftBits, 3> windowed{};
};

// The SNR (dB in 2500 Hz, not rounded) measured along a decoded frame's
// tones: the mean power of every data symbol's decoded tone over the mean
// power of the three other tones of symbols 1 to 103, minus 1. A codeword
// that only fits noise carries little signal, however well its bits agree
// with the strongest tones.
double decoded_snr_db(const ToneCorrelations& c, std::span<const std::uint8_t, kSymbols> tones);

// Log-likelihood ratios (positive favours 1) in codeword order.
SoftBitSets soft_bits(const ToneCorrelations& c, const Levels& levels);

}  // namespace qv::ft4
