/*
 * Passes a real signal through a simulated radio path. The padded signal is made analytic,
 * multiplied sample by sample by the fading gains and the offset's rotating phase, and reduced to
 * its real part; that is then read at the step the clock error sets, and white noise is added. One
 * generator, seeded from the spec, feeds both gain processes and then the noise, so changing the
 * order of the draws changes what a seed produces.
 */
#include "channel.hpp"

#include <algorithm>
#include <complex>
#include <numbers>
#include <random>

#include "wyr/link/fft.hpp"

namespace wyr::link::channel {
namespace {

using Complex = std::complex<double>;
constexpr double kRate = 12000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The tap gains change within a second at most: 100 updates a second, linearly joined, follow them.
constexpr double kTapRate = 100.0;

// A complex Gaussian gain process of unit mean power whose spectrum is Gaussian with the
// given two-sigma spread, sampled at kTapRate.
std::vector<Complex> tap_process(std::size_t count, double doppler_hz, std::mt19937_64& rng) {
    // Half the power in each of the real and imaginary parts makes unit mean power together.
    std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
    const double sigma_f = doppler_hz / 2.0;
    // A Gaussian impulse response of sigma_t has a power spectrum of sigma 1 / (2 sqrt 2 pi sigma_t).
    const double sigma_t = 1.0 / (2.0 * std::numbers::sqrt2 * std::numbers::pi * sigma_f) * kTapRate;  // in tap samples
    // The response is cut at four sigma each side. A spread of 0.5 Hz gives a sigma_t of about
    // 45.02, so half is 181 and h has 363 taps. A spread of zero would make sigma_t infinite.
    const auto half = static_cast<std::ptrdiff_t>(std::ceil(4.0 * sigma_t));
    std::vector<double> h(static_cast<std::size_t>(2 * half + 1));
    double energy = 0.0;
    for (std::ptrdiff_t i = -half; i <= half; ++i) {
        const double v = std::exp(-0.5 * double(i * i) / (sigma_t * sigma_t));
        h[static_cast<std::size_t>(i + half)] = v;
        energy += v * v;
    }
    // With the squares of h summing to 1, the filtered noise keeps the unit mean power of the
    // white noise.
    for (double& v : h) v /= std::sqrt(energy);
    std::vector<Complex> white(count + h.size());
    for (auto& w : white) w = {gauss(rng), gauss(rng)};
    std::vector<Complex> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        Complex sum{};
        for (std::size_t i = 0; i < h.size(); ++i) sum += h[i] * white[n + i];
        out[n] = sum;
    }
    return out;
}

// At 0.257 s x is 25.7, so the gain is 0.3 of taps[25] plus 0.7 of taps[26]. The time must not be
// negative, and taps[i + 1] must exist.
Complex gain_at(const std::vector<Complex>& taps, double t_seconds) {
    const double x = t_seconds * kTapRate;
    const auto i = static_cast<std::size_t>(x);
    const double frac = x - static_cast<double>(i);
    return taps[i] * (1.0 - frac) + taps[i + 1] * frac;
}

// Band-limited interpolation of x at a fractional position: a Hann-windowed sinc of 32 taps.
double interpolate(const std::vector<double>& x, double position) {
    constexpr int kHalf = 16;
    const auto centre = static_cast<std::ptrdiff_t>(std::floor(position));
    double sum = 0.0;
    for (std::ptrdiff_t i = centre - kHalf + 1; i <= centre + kHalf; ++i) {
        // Samples beyond either end count as zero, so positions near the edges need no special
        // case.
        if (i < 0 || i >= static_cast<std::ptrdiff_t>(x.size())) continue;
        const double d = position - static_cast<double>(i);
        const double sinc = d == 0.0 ? 1.0 : std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
        const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * d / kHalf);
        sum += x[static_cast<std::size_t>(i)] * sinc * window;
    }
    return sum;
}

}  // namespace

FadingProfile fading_profile(Fading fading) {
    switch (fading) {
        case Fading::None: return {};
        case Fading::Moderate: return {0.001, 0.5};
        case Fading::Disturbed: return {0.002, 1.0};
    }
    return {};
}

std::optional<Fading> fading_from_name(std::string_view name) {
    // Matching against fading_name keeps the spellings in one place; a new enumerator must join
    // this list to be found.
    for (const Fading f : {Fading::None, Fading::Moderate, Fading::Disturbed}) {
        if (fading_name(f) == name) return f;
    }
    return std::nullopt;
}

std::string_view fading_name(Fading fading) {
    switch (fading) {
        case Fading::None: return "awgn";
        case Fading::Moderate: return "moderate";
        case Fading::Disturbed: return "disturbed";
    }
    return "awgn";
}

std::vector<float> apply_channel(std::span<const float> signal, const ChannelSpec& spec, std::size_t lead,
                                 std::size_t tail) {
    std::mt19937_64 rng(spec.seed);
    const std::size_t total = lead + signal.size() + tail;
    double power = 0.0;
    for (const float s : signal) power += double(s) * s;
    // Measured before padding, so lead and tail do not dilute it; the floor of 1 avoids 0 / 0 for
    // an empty signal.
    power /= std::max<std::size_t>(signal.size(), 1);

    std::vector<double> padded(total, 0.0);
    std::copy(signal.begin(), signal.end(), padded.begin() + static_cast<std::ptrdiff_t>(lead));
    const auto z = analytic_signal(padded);

    std::vector<double> air(total);
    const FadingProfile profile = fading_profile(spec.fading);
    const auto delay = static_cast<std::size_t>(std::lround(profile.delay_s * kRate));
    std::vector<Complex> path1, path2;
    if (spec.fading != Fading::None) {
        // The 2 extra leave gain_at its right-hand neighbour: 12000 samples get 102 gains, and the
        // last sample, at x = 99.99, reads 99 and 100.
        const auto taps = static_cast<std::size_t>(double(total) / kRate * kTapRate) + 2;
        path1 = tap_process(taps, profile.doppler_hz, rng);
        path2 = tap_process(taps, profile.doppler_hz, rng);
    }
    for (std::size_t t = 0; t < total; ++t) {
        Complex v = z[t];
        if (spec.fading != Fading::None) {
            const double seconds = double(t) / kRate;
            // Nothing has arrived by the second path before the delay has passed; the test also
            // keeps the unsigned index from wrapping.
            const Complex late = t >= delay ? z[t - delay] : Complex{};
            // Two paths of equal mean power, together of unit mean power.
            v = (gain_at(path1, seconds) * z[t] + gain_at(path2, seconds) * late) * std::sqrt(0.5);
        }
        v *= std::polar(1.0, kTwoPi * spec.offset_hz * double(t) / kRate);
        air[t] = v.real();
    }

    std::vector<float> out(total);
    const double step = 1.0 + spec.clock_ppm * 1e-6;
    const bool resample = spec.clock_ppm != 0.0;
    // White noise fills the whole 6000 Hz band, so its power is 2.4 times that in 2500 Hz. A
    // signal power of 0.01 at 10 dB gives 0.0024, an rms of about 0.049.
    const double noise_rms = std::isfinite(spec.snr_db)
        ? std::sqrt(power / std::pow(10.0, spec.snr_db / 10.0) * (kRate / 2.0) / 2500.0)
        : 0.0;
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (std::size_t n = 0; n < total; ++n) {
        const double clean = resample ? interpolate(air, double(n) * step) : air[n];
        out[n] = static_cast<float>(clean + noise_rms * gauss(rng));
    }
    return out;
}

}  // namespace wyr::link::channel
