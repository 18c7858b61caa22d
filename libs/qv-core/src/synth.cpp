/*
 * Turns a sequence of tone numbers into the audio samples of one whole time slot. The tone steps
 * are smoothed with a Gaussian-filtered frequency pulse and summed into a running phase, one value
 * per output sample. The sine of that phase, faded in and out by an envelope, is then written into
 * a silent slot buffer at the requested start time. Both modes share the pulse, the envelope and
 * the slot writer, but one reads the pulse from a table while the other evaluates it in continuous
 * time. The sample rate is checked before a length is derived from it.
 */
#include "qv/synth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace qv {
namespace {

// Symbol length and tone spacing are inverses, 1 / 0.16 s = 6.25 Hz, so neighbouring tones differ
// by one full cycle per symbol.
constexpr double kFt8SymbolSeconds = 0.16;
constexpr double kFt8ToneSpacing = 6.25;
// pi * sqrt(2 / ln 2) * BT for BT = 2 (FT8) and BT = 1 (FT4).
constexpr double kFt8PulseK = 10.672892513273993;
constexpr double kFt4PulseK = 5.336446256636997;
constexpr double kFt4SymbolSeconds = 0.048;
constexpr double kFt4ToneSpacing = 20.833333333333332;  // 12000 / 576
constexpr double kFt4TransmissionSeconds = 5.04;        // 105 symbols
constexpr double kFt4RampSeconds = 0.006;
constexpr double kFt8SlotSeconds = 15.0;
constexpr double kFt4SlotSeconds = 7.5;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Truncating conversion to a count: negative and not-a-number give 0.
std::size_t to_count(double x) {
    // The negated test catches not-a-number as well, because a comparison with it is false.
    if (!(x > 0.0)) return 0;
    // Casting an out-of-range double is undefined, so infinity and huge values must be caught
    // before the cast.
    if (x >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(x);
}

// Nearest integer, halves away from zero, saturating; not-a-number gives 0.
std::int64_t nearest_index(double x) {
    if (std::isnan(x)) return 0;
    const double r = std::round(x);
    // 9.2e18 lies just below 2^63 (about 9.223e18), which keeps the cast below within range.
    if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

// Frequency pulse of one symbol at time u (in symbols from its centre).
double gaussian_pulse(double k, double u) {
    // A smoothed rectangle one symbol wide: about 1 at u = 0, one half at u = -0.5 and 0.5, close
    // to 0 beyond 1.5. The pulses of neighbouring symbols add up to about 1, so a run of equal
    // tones holds a constant frequency.
    return (gfsk_erf(k * (u + 0.5)) - gfsk_erf(k * (u - 0.5))) / 2.0;
}

// Rises from 0 at x = 0 over one half at x = ramp / 2 to 1 at x = ramp. The ramp must not be 0;
// the two branches that call this are taken only when it is at least 1.
double raised_cosine(double x, std::size_t ramp) {
    return (1.0 - std::cos(std::numbers::pi * x / static_cast<double>(ramp))) / 2.0;
}

// Places the transmission into a zeroed slot buffer with raised-cosine ramps of
// `ramp` samples. The closing ramp runs on (L - i - tail_shift): FT8 keeps a
// small non-zero last sample (shift 0), FT4 ends on an exact zero (shift 1).
std::vector<float> render_slot(const std::vector<double>& phase, std::size_t slot_len, std::size_t ramp,
                               std::size_t tail_shift, float amplitude, double start_s, std::uint32_t rate) {
    std::vector<float> slot(slot_len, 0.0f);
    const std::int64_t start = nearest_index(start_s * static_cast<double>(rate));
    // Also keeps start + i from overflowing for absurd offsets.
    if (start >= static_cast<std::int64_t>(slot_len)) return slot;
    const std::size_t len = phase.size();
    for (std::size_t i = 0; i < len; ++i) {
        const std::int64_t at = start + static_cast<std::int64_t>(i);
        // A negative start cuts off the beginning: with start = -100, phase sample 100 lands on
        // slot index 0.
        if (at < 0) continue;
        if (static_cast<std::uint64_t>(at) >= slot_len) break;
        double envelope = 1.0;
        if (i < ramp) {
            envelope = raised_cosine(static_cast<double>(i), ramp);
        } else if (len - i <= ramp) {
            // With len = 100 and ramp = 10 the closing ramp starts at i = 90. At i = 99 the
            // argument is 1 for shift 0, giving about 0.024, and 0 for shift 1, giving silence.
            // Because i < len, a shift of 1 cannot wrap the unsigned difference.
            envelope = raised_cosine(static_cast<double>(len - i - tail_shift), ramp);
        }
        slot[static_cast<std::size_t>(at)] = static_cast<float>(std::sin(phase[i]) * envelope * amplitude);
    }
    return slot;
}

}  // namespace

bool is_supported_sample_rate(std::uint32_t rate) {
    return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}

void require_supported_sample_rate(std::uint32_t rate) {
    if (!is_supported_sample_rate(rate)) {
        throw std::invalid_argument("unsupported sample rate " + std::to_string(rate) +
                                    " Hz (supported: " + std::to_string(kMinSampleRate) + " to " +
                                    std::to_string(kMaxSampleRate) + " Hz)");
    }
}

// Works on |z| and restores the sign at the end, since the error function is odd. Below 2 it sums
// the power series; above that, where the alternating terms would cancel more and more, it uses a
// rational approximation times exp(-a * a).
double gfsk_erf(double z) {
    const double a = std::fabs(z);
    double value;
    if (a < 2.0) {
        double term = a;
        double sum = 0.0;
        for (int n = 0; n < 40; ++n) {
            // The term holds (-1)^n * a^(2n+1) / n!, built up from the one before; the division by
            // 2n + 1 belongs to the sum only.
            if (n > 0) term = term * (-a * a) / n;
            sum += term / (2 * n + 1);
        }
        value = 2.0 * sum / 1.7724538509055159;
    } else {
        const double t = 1.0 / (1.0 + 0.3275911 * a);
        value = 1.0 - t *
                          (0.254829592 +
                           t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429)))) *
                          std::exp(-a * a);
    }
    return z < 0.0 ? -value : value;
}

std::vector<double> gfsk_phase_ft8(std::span<const std::uint8_t, kFt8Symbols> tones, double f0_hz,
                                   std::uint32_t rate) {
    require_supported_sample_rate(rate);
    const std::size_t nsps = static_cast<std::size_t>(nearest_index(kFt8SymbolSeconds * rate));
    // The pulse spans three symbols; tabulated once per thread and rate (its
    // error-function series cost more than the track), then three
    // multiply-adds per sample.
    thread_local std::vector<double> pulse;
    thread_local std::uint32_t pulse_rate = 0;
    if (pulse_rate != rate) {
        pulse.resize(3 * nsps);
        for (std::size_t i = 0; i < pulse.size(); ++i) {
            // The table runs from u = -1.5 to just below 1.5, so its thirds cover the symbol
            // before, the symbol itself and the symbol after.
            pulse[i] = gaussian_pulse(kFt8PulseK, static_cast<double>(i) / static_cast<double>(nsps) - 1.5);
        }
        pulse_rate = rate;
    }
    std::vector<double> phase(kFt8Symbols * nsps);
    double acc = 0.0;
    for (std::size_t s = 0, j = 0; s < kFt8Symbols; ++s) {
        // The first and last tones are repeated beyond the ends, so the signal starts and stops on
        // a steady tone instead of gliding from tone 0.
        const double previous = tones[s == 0 ? 0 : s - 1];
        const double current = tones[s];
        const double next = tones[std::min(s + 1, kFt8Symbols - 1)];
        for (std::size_t r = 0; r < nsps; ++r, ++j) {
            // The previous symbol is in the last third of its pulse and the next one in its first.
            // At r = 0 the weights are about 0.5, 0.5 and 0, so a symbol boundary lies halfway
            // between the two tones.
            const double d = previous * pulse[r + 2 * nsps] + current * pulse[r + nsps] + next * pulse[r];
            const double f = f0_hz + kFt8ToneSpacing * d;
            // The phase advances before it is stored, so the first sample already carries one
            // step; the FT4 track stores first and starts at exactly 0.
            acc = acc + kTwoPi * f / rate;
            phase[j] = acc;
        }
    }
    return phase;
}

std::vector<double> gfsk_phase_ft4(std::span<const std::uint8_t, kFt4Symbols> tones, double f0_hz,
                                   std::uint32_t rate) {
    require_supported_sample_rate(rate);
    // Evaluated in continuous time: 0.048 s is not a whole number of samples at every rate.
    const std::size_t n = static_cast<std::size_t>(nearest_index(kFt4TransmissionSeconds * rate));
    std::vector<double> phase(n);
    double acc = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Time in symbols, taken at the middle of the sample. At 11025 Hz a symbol lasts 529.2
        // samples, so boundaries fall between samples.
        const double u = (static_cast<double>(i) + 0.5) / rate / kFt4SymbolSeconds;
        const auto s0 = static_cast<std::int64_t>(std::floor(u));
        double d = 0.0;
        for (std::int64_t j = s0 - 1; j <= s0 + 1; ++j) {
            // Only the tone index is clamped; the pulse below still uses the true j, so the
            // repeated edge tones sit at their proper times.
            const auto index = static_cast<std::size_t>(std::clamp<std::int64_t>(j, 0, kFt4Symbols - 1));
            d += tones[index] * gaussian_pulse(kFt4PulseK, u - (static_cast<double>(j) + 0.5));
        }
        phase[i] = acc;
        const double f = f0_hz + kFt4ToneSpacing * d;
        acc = acc + kTwoPi * f / rate;
    }
    return phase;
}

std::vector<float> synth_ft8(std::span<const std::uint8_t, kFt8Symbols> tones, double f0_hz, float amplitude,
                             double start_s, std::uint32_t rate) {
    const std::vector<double> phase = gfsk_phase_ft8(tones, f0_hz, rate);
    // The phase holds a whole number of samples per symbol, so this division is exact. The ramp is
    // an eighth of a symbol: 240 of 1920 samples at 12000 Hz.
    const std::size_t nsps = phase.size() / kFt8Symbols;
    return render_slot(phase, to_count(kFt8SlotSeconds * rate), nsps / 8, 0, amplitude, start_s, rate);
}

std::vector<float> synth_ft4(std::span<const std::uint8_t, kFt4Symbols> tones, double f0_hz, float amplitude,
                             double start_s, std::uint32_t rate) {
    const std::vector<double> phase = gfsk_phase_ft4(tones, f0_hz, rate);
    return render_slot(phase, to_count(kFt4SlotSeconds * rate), to_count(kFt4RampSeconds * rate), 1,
                       amplitude, start_s, rate);
}

}  // namespace qv
