#pragma once
// Synthetic receive slots: FT8/FT4 signals placed by dt and frequency, with
// seeded white Gaussian noise set by SNR in a 2500 Hz bandwidth (the SNR scale
// the decoders report). Shared by qv-modem, the decoder tests and benchmarks.
#include "qv/synth.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace qv::synthetic {

// A signal's dt counts from 0.5 s into the slot.
inline constexpr double kNominalStartS = 0.5;
inline constexpr double kSnrBandwidthHz = 2500.0;

// Standard deviation of white noise at `rate` against which a sine of peak
// `amplitude` has `snr_db` in 2500 Hz: (A^2 / 2) / (sigma^2 x 2500 / (rate / 2)).
inline double noise_sigma_for_snr(double amplitude, double snr_db, std::uint32_t rate) {
    const double in_band = kSnrBandwidthHz / (rate / 2.0);
    return std::sqrt(amplitude * amplitude / 2.0 / (std::pow(10.0, snr_db / 10.0) * in_band));
}

struct SlotLevels {
    double amplitude;
    double sigma;
};

// Signal amplitude and noise sigma for `snr_db` such that signal plus noise
// have the RMS `total_rms`, so that any SNR stays well inside full scale.
inline SlotLevels levels_for_snr(double snr_db, std::uint32_t rate, double total_rms) {
    // sigma = amplitude x c for the requested SNR.
    const double c = noise_sigma_for_snr(1.0, snr_db, rate);
    const double amplitude = total_rms / std::sqrt(0.5 + c * c);
    return {amplitude, amplitude * c};
}

// Adds white Gaussian noise. Box-Muller on mt19937_64, both of whose outputs
// the standards fix, so one seed gives the same noise with every library.
inline void add_white_noise(std::span<float> samples, double sigma, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    const auto uniform = [&gen] { return (static_cast<double>(gen() >> 11) + 1.0) * 0x1.0p-53; };  // (0, 1]
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        const double radius = sigma * std::sqrt(-2.0 * std::log(uniform()));
        const double angle = 2.0 * std::numbers::pi * uniform();
        samples[i] += static_cast<float>(radius * std::cos(angle));
        if (i + 1 < samples.size()) samples[i + 1] += static_cast<float>(radius * std::sin(angle));
    }
}

// One whole slot (FT8 15 s, FT4 7.5 s at `rate`) holding one signal. Slots
// with several signals are the element-wise sum of such slots.
inline std::vector<float> render_signal(std::span<const std::uint8_t, kFt8Symbols> tones, double freq_hz,
                                        double dt_s, double amplitude, std::uint32_t rate) {
    return synth_ft8(tones, freq_hz, static_cast<float>(amplitude), dt_s + kNominalStartS, rate);
}

inline std::vector<float> render_signal(std::span<const std::uint8_t, kFt4Symbols> tones, double freq_hz,
                                        double dt_s, double amplitude, std::uint32_t rate) {
    return synth_ft4(tones, freq_hz, static_cast<float>(amplitude), dt_s + kNominalStartS, rate);
}

}  // namespace qv::synthetic
