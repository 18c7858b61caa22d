#pragma once
// Transmit waveforms of FT8 and FT4: Gaussian-smoothed continuous-phase FSK
// with raised-cosine ramps, placed inside a buffer spanning one whole slot.
#include "qv/tones.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv {

// Sound cards and recordings this system works with run at these rates;
// anything else is refused with std::invalid_argument (by synthesis and by
// the resampler) instead of producing a buffer nobody can play.
inline constexpr std::uint32_t kMinSampleRate = 8000;
inline constexpr std::uint32_t kMaxSampleRate = 192000;

bool is_supported_sample_rate(std::uint32_t rate);

// Throws std::invalid_argument with a sentence naming the rate and the range
// when `rate` is not supported.
void require_supported_sample_rate(std::uint32_t rate);

// Error function used for every pulse value (40-term series below 2, the
// Abramowitz-Stegun 7.1.26 approximation above); odd in z.
double gfsk_erf(double z);

// Phase (radians, not wrapped) of each of the 79 x nearest(0.16 x rate)
// samples of an FT8 transmission; phase[j] already includes sample j's step.
std::vector<double> gfsk_phase_ft8(std::span<const std::uint8_t, kFt8Symbols> tones, double f0_hz,
                                   std::uint32_t rate);

// Phase of each of the nearest(5.04 x rate) samples of an FT4 transmission;
// phase[i] is the phase before sample i's step (phase[0] = 0).
std::vector<double> gfsk_phase_ft4(std::span<const std::uint8_t, kFt4Symbols> tones, double f0_hz,
                                   std::uint32_t rate);

// One FT8 slot, trunc(15 x rate) samples: silent except for the transmission,
// whose symbol 0 starts at nearest(start_s x rate) (samples outside the buffer
// are dropped). f0_hz is the frequency of tone 0; amplitude the peak value.
std::vector<float> synth_ft8(std::span<const std::uint8_t, kFt8Symbols> tones, double f0_hz, float amplitude,
                             double start_s, std::uint32_t rate);

// One FT4 slot, trunc(7.5 x rate) samples; otherwise as synth_ft8.
std::vector<float> synth_ft4(std::span<const std::uint8_t, kFt4Symbols> tones, double f0_hz, float amplitude,
                             double start_s, std::uint32_t rate);

}  // namespace qv
