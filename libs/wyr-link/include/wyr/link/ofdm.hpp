#pragma once
// One OFDM symbol of a burst: 43 carriers in FFT bins 13-55 of a 256-point transform at
// 12000 Hz, a 64-sample cyclic prefix, peak limiting, and demodulation.
#include <array>
#include <span>
#include <vector>

#include "wyr/link/fft.hpp"

namespace wyr::link {

inline constexpr double kLinkSampleRate = 12000.0;
inline constexpr std::size_t kLinkFftSize = 256;
inline constexpr std::size_t kLinkCarriers = 43;
inline constexpr std::size_t kLinkFirstBin = 13;
inline constexpr std::size_t kLinkCpSamples = 64;
inline constexpr std::size_t kLinkSymbolSamples = 320;
inline constexpr double kClipFactor = 2.2;

using CarrierVector = std::array<Complex, kLinkCarriers>;

inline constexpr std::array<unsigned, 8> kPilotCarriers = {0, 6, 12, 18, 24, 30, 36, 42};
inline constexpr std::array<unsigned, 35> kDataCarriers = {1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 13, 14,
                                                           15, 16, 17, 19, 20, 21, 22, 23, 25, 26, 27, 28,
                                                           29, 31, 32, 33, 34, 35, 37, 38, 39, 40, 41};

// 256 real samples, unscaled.
std::array<double, kLinkFftSize> ofdm_modulate(const CarrierVector& carriers);
// Two passes of clamping at factor x rms and removing what falls outside the carrier band.
void clip_papr(std::span<double, kLinkFftSize> samples, double factor);
// The last 64 samples, then all 256.
std::array<double, kLinkSymbolSamples> add_cyclic_prefix(std::span<const double, kLinkFftSize> body);
// The carriers of the first 256 samples (at least 256 given).
CarrierVector ofdm_demodulate(std::span<const Complex> samples);
// For a window 32 samples into the prefix: the carriers with that early start's phase ramp removed.
CarrierVector ofdm_demodulate_centred(std::span<const Complex> samples);

// ofdm_modulate, clip_papr and add_cyclic_prefix: one symbol as it goes on the air.
std::array<double, kLinkSymbolSamples> ofdm_symbol(const CarrierVector& carriers);

}  // namespace wyr::link
