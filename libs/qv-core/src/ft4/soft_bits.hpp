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

// The reported SNR of a decode (dB in 2500 Hz, rounded): `signal` less
// `beneath` (the noise under its tones) over `noise`, all powers of one tone
// correlation over a symbol; no less than -27 dB, within -50 ... +50.
std::int32_t reported_snr_db(double signal, double beneath, double noise);

// Log-likelihood ratios (positive favours 1) in codeword order.
SoftBitSets soft_bits(const ToneCorrelations& c, const Levels& levels);

// Log-likelihood ratios of coherent detection: a signal that keeps its phase
// across the frame (as plain noise leaves it) is judged against the one phase
// line that best fits the synchronisation symbols and the data symbols as
// `guide` (a first set of soft bits) expects them, each tone by the real part
// of its correlation along that line. Where the phase holds it makes about a
// fifth fewer bit errors than the centred five-symbol window; where the phase
// wanders the windows keep their place.
SoftBits coherent_bits(const ToneCorrelations& c, const Levels& levels, const SoftBits& guide);

}  // namespace qv::ft4
