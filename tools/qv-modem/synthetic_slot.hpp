#pragma once
// Synthetic receive slots: FT8/FT4 signals placed by dt and frequency, with
// seeded white Gaussian noise set by SNR in a 2500 Hz bandwidth (the SNR scale
// the decoders report), and optionally a fading HF path. Shared by qv-modem,
// the decoder tests and benchmarks.
#include "qv/synth.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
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

// Uniform in (0, 1] from mt19937_64, whose output the standard fixes (its
// distributions it does not), so one seed gives the same slot with every library.
inline double unit_uniform(std::mt19937_64& gen) {
    return (static_cast<double>(gen() >> 11) + 1.0) * 0x1.0p-53;
}

// Adds white Gaussian noise (Box-Muller).
inline void add_white_noise(std::span<float> samples, double sigma, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    const auto uniform = [&gen] { return unit_uniform(gen); };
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

// ---- a fading HF path

// Two paths of equal mean power, the second `delay_s` later, each with its
// own complex Gaussian gain whose Doppler spectrum is Gaussian with a width
// (twice its standard deviation) of `spread_hz`: the usual model of an
// ionospheric path.
struct FadingChannel {
    double spread_hz = 0.1;
    double delay_s = 0.001;
};

namespace detail {

// Quadrature of a real signal (its Hilbert transform) by a Blackman-windowed
// FIR of 2 x 100 + 1 taps: flat within 0.02 dB from 150 Hz to 5.85 kHz at 12 kHz.
inline std::vector<float> quadrature(std::span<const float> x) {
    constexpr std::ptrdiff_t kHalf = 100;
    std::vector<double> taps(2 * kHalf + 1, 0.0);
    for (std::ptrdiff_t n = 1; n <= kHalf; n += 2) {
        const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * n / (kHalf + 1)) +
                         0.08 * std::cos(2.0 * std::numbers::pi * n / (kHalf + 1));
        taps[kHalf + n] = 2.0 / (std::numbers::pi * n) * w;
        taps[kHalf - n] = -taps[kHalf + n];
    }
    const auto size = static_cast<std::ptrdiff_t>(x.size());
    std::vector<float> out(x.size(), 0.0f);
    for (std::ptrdiff_t i = 0; i < size; ++i) {
        double sum = 0.0;
        // Only the odd taps are not zero.
        for (std::ptrdiff_t n = 1 - kHalf; n < kHalf; n += 2)
            if (i - n >= 0 && i - n < size) sum += taps[kHalf + n] * x[i - n];
        out[static_cast<std::size_t>(i)] = static_cast<float>(sum);
    }
    return out;
}

// One path's gain, a sum of 64 seeded sinusoids with Gaussian Doppler
// offsets, mean power `power`, sampled every `step` samples.
inline std::vector<std::complex<double>> path_gain(std::size_t count, std::size_t step, double spread_hz,
                                                   double power, std::uint32_t rate, std::mt19937_64& gen) {
    constexpr int kSinusoids = 64;
    std::vector<double> freq(kSinusoids), phi(kSinusoids);
    for (int k = 0; k < kSinusoids; ++k) {
        const double radius = std::sqrt(-2.0 * std::log(unit_uniform(gen)));
        freq[k] = spread_hz / 2.0 * radius * std::cos(2.0 * std::numbers::pi * unit_uniform(gen));
        phi[k] = 2.0 * std::numbers::pi * unit_uniform(gen);
    }
    std::vector<std::complex<double>> gain(count / step + 2);
    for (std::size_t j = 0; j < gain.size(); ++j) {
        const double t = static_cast<double>(j * step) / rate;
        std::complex<double> g(0.0, 0.0);
        for (int k = 0; k < kSinusoids; ++k)
            g += std::polar(1.0, 2.0 * std::numbers::pi * freq[k] * t + phi[k]);
        gain[j] = g * std::sqrt(power / kSinusoids);
    }
    return gain;
}

}  // namespace detail

// The signal alone (before any noise) passed through the channel; its mean
// power over many seeds is kept, so the SNR of the slot is the mean SNR.
inline std::vector<float> apply_fading(std::span<const float> signal, const FadingChannel& channel,
                                       std::uint32_t rate, std::uint64_t seed) {
    // The gains change at a few hertz at most: sampled at 200 Hz and
    // interpolated.
    const std::size_t step = std::max<std::size_t>(rate / 200, 1);
    std::mt19937_64 gen(seed);
    const auto first = detail::path_gain(signal.size(), step, channel.spread_hz, 0.5, rate, gen);
    const auto second = detail::path_gain(signal.size(), step, channel.spread_hz, 0.5, rate, gen);
    const std::vector<float> q = detail::quadrature(signal);
    const auto delay = static_cast<std::size_t>(std::lround(channel.delay_s * rate));
    const auto gain_at = [step](const std::vector<std::complex<double>>& g, std::size_t i) {
        const double frac = static_cast<double>(i % step) / static_cast<double>(step);
        return g[i / step] * (1.0 - frac) + g[i / step + 1] * frac;
    };
    std::vector<float> out(signal.size(), 0.0f);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        // Re{g (x + j q)} per path.
        const std::complex<double> g1 = gain_at(first, i);
        double y = g1.real() * signal[i] - g1.imag() * q[i];
        if (i >= delay) {
            const std::complex<double> g2 = gain_at(second, i);
            y += g2.real() * signal[i - delay] - g2.imag() * q[i - delay];
        }
        out[i] = static_cast<float>(y);
    }
    return out;
}

}  // namespace qv::synthetic
