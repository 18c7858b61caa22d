#include "qv/subtract.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>

#include "qv/detail/cpu_features.hpp"
#include "qv/synth.hpp"
#include "sincos.hpp"

namespace qv {
namespace {

constexpr std::uint32_t kRate = 12000;
constexpr int kRefinePasses = 3;
constexpr int kShiftStep = 4;
constexpr int kMaxShift = 16;
constexpr double kFt8ToneSpacingHz = 6.25;

// Span samples i (below span_samples) with 0 <= start + i < buffer_size, as [first, last).
struct InsideRange {
    std::size_t first;
    std::size_t last;
};

InsideRange inside_range(std::int64_t start, std::size_t span_samples, std::size_t buffer_size) {
    const auto n = static_cast<std::int64_t>(buffer_size);
    const auto span = static_cast<std::int64_t>(span_samples);
    const std::int64_t first = std::clamp<std::int64_t>(-start, 0, span);
    const std::int64_t last = std::clamp<std::int64_t>(n - start, first, span);
    return {static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

// Buffer index of span sample i, which inside_range has placed in the buffer.
std::size_t buffer_index(std::int64_t start, std::size_t i) {
    return static_cast<std::size_t>(start + static_cast<std::int64_t>(i));
}

double total_power(std::span<const std::complex<double>> amplitudes) {
    double power = 0.0;
    for (const auto& a : amplitudes) power += std::norm(a);
    return power;
}

double ft8_symbol_centre_s(std::size_t s) {
    return (s + 0.5) * static_cast<double>(kFt8SymbolSamples) / kRate;
}

// The start shift (samples) whose amplitudes hold the most power; ties keep
// the earlier, more negative shift.
std::int64_t best_time_shift(std::span<const float> buffer, std::int64_t start,
                             std::span<const std::complex<double>> reference, const SampleSplit& split) {
    constexpr std::size_t kShifts = 2 * kMaxShift / kShiftStep + 1;
    const auto shift = [](std::size_t k) { return static_cast<std::int64_t>(k) * kShiftStep - kMaxShift; };
    std::array<double, kShifts> powers;
    run_ranges(split.executor, kShifts, split.parts, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k)
            powers[k] = total_power(symbol_amplitudes(buffer, start + shift(k), reference));
    });
    double best_power = -std::numeric_limits<double>::infinity();
    std::int64_t best_shift = 0;
    for (std::size_t k = 0; k < kShifts; ++k) {
        if (powers[k] > best_power) {
            best_power = powers[k];
            best_shift = shift(k);
        }
    }
    return best_shift;
}

// Frequency correction (Hz): the power-weighted slope of the symbol phases
// over time; 0 when the weight does not spread over time.
double frequency_correction(const std::array<std::complex<double>, 79>& amplitudes, double weight_sum) {
    const std::vector<double> theta = unwrap_phases(amplitudes);
    double t_mean = 0.0;
    double theta_mean = 0.0;
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        const double w = std::norm(amplitudes[s]);
        t_mean += w * ft8_symbol_centre_s(s);
        theta_mean += w * theta[s];
    }
    t_mean /= weight_sum;
    theta_mean /= weight_sum;
    double h = 0.0;
    double g = 0.0;
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        const double w = std::norm(amplitudes[s]);
        const double dt = ft8_symbol_centre_s(s) - t_mean;
        h += (theta[s] - theta_mean) * dt * w;
        g += dt * dt * w;
    }
    return g > 0.0 ? h / g / (2.0 * std::numbers::pi) : 0.0;
}

// A start error shows in the symbol phases: a signal that starts tau samples
// after the reference lags each symbol by 2 pi f_tone tau / rate, so the
// phase steps with the tone. The second differences of the phases against
// those of the tones give tau (samples): a frequency error or a slow drift
// drops out of them, and fading, which turns a signal's phase far more
// over the frame than a start error does, moves them little. None when
// they do not pin tau to within kStartPrecision samples (weak, fading or
// crowded signals). The power criterion of best_time_shift hardly moves
// over a few samples, while what a strong signal's subtraction leaves does.
std::optional<double> start_error_from_phases(const std::array<std::complex<double>, 79>& amplitudes,
                                              std::span<const std::uint8_t, 79> tones) {
    constexpr double kStartPrecision = 2.0;
    constexpr std::size_t kSteps = kFt8Symbols - 2;
    std::array<double, kSteps> weight, step, change;
    double w_sum = 0.0, x_mean = 0.0, y_mean = 0.0;
    for (std::size_t s = 0; s < kSteps; ++s) {
        const double p0 = std::norm(amplitudes[s]);
        const double p1 = std::norm(amplitudes[s + 1]);
        const double p2 = std::norm(amplitudes[s + 2]);
        // The second difference's phase noise goes as 1/p0 + 4/p1 + 1/p2.
        weight[s] = p0 > 0.0 && p1 > 0.0 && p2 > 0.0 ? 1.0 / (1.0 / p0 + 4.0 / p1 + 1.0 / p2) : 0.0;
        step[s] = std::arg(amplitudes[s + 2] * std::conj(amplitudes[s + 1]) * std::conj(amplitudes[s + 1]) *
                           amplitudes[s]);
        change[s] = static_cast<double>(tones[s + 2]) - 2.0 * static_cast<double>(tones[s + 1]) +
                    static_cast<double>(tones[s]);
        w_sum += weight[s];
        x_mean += weight[s] * change[s];
        y_mean += weight[s] * step[s];
    }
    if (!(w_sum > 0.0)) return std::nullopt;
    x_mean /= w_sum;
    y_mean /= w_sum;
    double sxx = 0.0, sxy = 0.0;
    for (std::size_t s = 0; s < kSteps; ++s) {
        sxx += weight[s] * (change[s] - x_mean) * (change[s] - x_mean);
        sxy += weight[s] * (change[s] - x_mean) * (step[s] - y_mean);
    }
    if (!(sxx > 0.0)) return std::nullopt;
    const double slope = sxy / sxx;
    // The weights are inverse variances up to a scale that the residuals give.
    double residual = 0.0;
    for (std::size_t s = 0; s < kSteps; ++s) {
        const double r = step[s] - y_mean - slope * (change[s] - x_mean);
        residual += weight[s] * r * r;
    }
    const double slope_variance = residual / static_cast<double>(kSteps - 2) / sxx;
    constexpr double kSamplesPerRadianPerTone = kRate / (2.0 * std::numbers::pi * kFt8ToneSpacingHz);
    const double tau = -slope * kSamplesPerRadianPerTone;
    if (!(std::sqrt(slope_variance) * kSamplesPerRadianPerTone < kStartPrecision)) return std::nullopt;
    return tau;
}

using f64x4 = double __attribute__((vector_size(32)));
using f32x4 = float __attribute__((vector_size(16)));

// out[i] = deviation[i] (start turn[i]) for i < count, two values to a
// vector, with the products and sums of the complex multiplications in the
// order one value at a time takes them.
[[gnu::always_inline]] inline void turn_values(const std::complex<double>* deviation,
                                               const std::complex<double>* turn, std::complex<double> start,
                                               std::size_t count, std::complex<double>* out) {
    const f64x4 sign = {-1.0, 1.0, -1.0, 1.0};
    const double start_re = start.real(), start_im = start.imag();
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        f64x4 t, d;
        std::memcpy(&t, turn + i, sizeof t);
        std::memcpy(&d, deviation + i, sizeof d);
        const f64x4 rot = start_re * t + sign * (start_im * __builtin_shufflevector(t, t, 1, 0, 3, 2));
        const f64x4 value = __builtin_shufflevector(d, d, 0, 0, 2, 2) * rot +
                            sign * (__builtin_shufflevector(d, d, 1, 1, 3, 3) *
                                    __builtin_shufflevector(rot, rot, 1, 0, 3, 2));
        std::memcpy(reinterpret_cast<double*>(out + i), &value, sizeof value);
    }
    for (; i < count; ++i) {
        const double re = start_re * turn[i].real() - start_im * turn[i].imag();
        const double im = start_re * turn[i].imag() + start_im * turn[i].real();
        const double d_re = deviation[i].real();
        const double d_im = deviation[i].imag();
        out[i] = {d_re * re - d_im * im, d_re * im + d_im * re};
    }
}

void turn_values_baseline(const std::complex<double>* deviation, const std::complex<double>* turn,
                          std::complex<double> start, std::size_t count, std::complex<double>* out) {
    turn_values(deviation, turn, start, count, out);
}
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2")))
#endif
void turn_values_avx2(const std::complex<double>* deviation, const std::complex<double>* turn,
                      std::complex<double> start, std::size_t count, std::complex<double>* out) {
    turn_values(deviation, turn, start, count, out);
}

// The conjugate reference of the track at freq_hz: the deviation's reference
// turned by the carrier, whose phase after sample i is 2 pi f (i + 1) / rate.
// The carrier starts each symbol exact and turns by a table within it: no
// chain of rotations over the frame, which would wait on itself sample by
// sample and gather rounding, and the symbols can go to several threads.
// Written into `reference`, which keeps its memory from one call to the next.
void reference_at(const std::vector<std::complex<double>>& deviation, double freq_hz,
                  std::vector<std::complex<double>>& reference, const SampleSplit& split) {
    const double omega = -2.0 * std::numbers::pi * freq_hz / kRate;
    std::array<double, kFt8SymbolSamples> angle, sines, cosines;
    for (std::size_t j = 0; j < angle.size(); ++j) angle[j] = omega * static_cast<double>(j);
    detail::sincos_many(angle, sines, cosines);
    std::array<std::complex<double>, kFt8SymbolSamples> turn;
    for (std::size_t j = 0; j < turn.size(); ++j) turn[j] = {cosines[j], sines[j]};
    reference.resize(deviation.size());
    const std::size_t symbols = (deviation.size() + kFt8SymbolSamples - 1) / kFt8SymbolSamples;
    const auto turn_symbol = detail::have_avx2() ? turn_values_avx2 : turn_values_baseline;
    run_ranges(split.executor, symbols, split.parts, [&](std::size_t first, std::size_t last) {
        for (std::size_t s = first; s < last; ++s) {
            const std::size_t begin = s * kFt8SymbolSamples;
            const std::size_t end = std::min(begin + kFt8SymbolSamples, deviation.size());
            const std::complex<double> start(std::cos(omega * static_cast<double>(begin + 1)),
                                             std::sin(omega * static_cast<double>(begin + 1)));
            turn_symbol(&deviation[begin], turn.data(), start, end - begin, &reference[begin]);
        }
    });
}

// The sum over [0, count) of fn(first, last) over blocks of `block` indices,
// the blocks' sums added in order: the same for every split.
template <class BlockSum>
double blockwise_sum(std::size_t count, std::size_t block, const SampleSplit& split, BlockSum fn) {
    const std::size_t blocks = (count + block - 1) / block;
    std::vector<double> sums(blocks);
    run_ranges(split.executor, blocks, split.parts, [&](std::size_t first, std::size_t last) {
        for (std::size_t b = first; b < last; ++b) sums[b] = fn(b * block, std::min((b + 1) * block, count));
    });
    double total = 0.0;
    for (const double sum : sums) total += sum;
    return total;
}

}  // namespace

std::vector<std::complex<double>> conjugate_reference(std::span<const double> phases,
                                                      const SampleSplit& split) {
    std::vector<std::complex<double>> reference(phases.size());
    run_ranges(split.executor, phases.size(), split.parts, [&](std::size_t first, std::size_t last) {
        constexpr std::size_t kBlock = 256;
        std::array<double, kBlock> sines, cosines;
        for (std::size_t i = first; i < last; i += kBlock) {
            const std::size_t n = std::min(kBlock, last - i);
            detail::sincos_many(phases.subspan(i, n), sines, cosines);
            for (std::size_t k = 0; k < n; ++k) reference[i + k] = {cosines[k], -sines[k]};
        }
    });
    return reference;
}

namespace {

// The running sums of a symbol's amplitude, even and odd samples apart so that
// consecutive additions do not wait for each other.
struct AmplitudeSums {
    double re_even = 0.0, im_even = 0.0, re_odd = 0.0, im_odd = 0.0;

    std::complex<double> amplitude(double scale) const {
        return {(re_even + re_odd) * scale, (im_even + im_odd) * scale};
    }
};

AmplitudeSums symbol_sums(const float* x, const std::complex<double>* c, std::size_t count) {
    AmplitudeSums sums;
    std::size_t i = 0;
    for (; i + 1 < count; i += 2) {
        sums.re_even += static_cast<double>(x[i]) * c[i].real();
        sums.im_even += static_cast<double>(x[i]) * c[i].imag();
        sums.re_odd += static_cast<double>(x[i + 1]) * c[i + 1].real();
        sums.im_odd += static_cast<double>(x[i + 1]) * c[i + 1].imag();
    }
    if (i < count) {
        sums.re_even += static_cast<double>(x[i]) * c[i].real();
        sums.im_even += static_cast<double>(x[i]) * c[i].imag();
    }
    return sums;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// symbol_sums of kSymbols whole symbols (count a multiple of 4) side by side:
// one vector per symbol holds its four sums in the order {re_even, im_even,
// re_odd, im_odd}, which is also the order of two references in memory, so
// every sum gets the same products in the same order as above, and the
// symbols' chains of additions overlap.
template <std::size_t kSymbols>
[[gnu::always_inline]] inline void whole_symbol_sums(const float* const* x, const std::complex<double>* const* c,
                                                     std::size_t count, AmplitudeSums* out) {
    std::array<f64x4, kSymbols> sum{};
    for (std::size_t i = 0; i < count; i += 4) {
#pragma GCC unroll 4
        for (std::size_t g = 0; g < kSymbols; ++g) {
            f32x4 four;
            std::memcpy(&four, x[g] + i, sizeof four);
            const f64x4 wide = __builtin_convertvector(four, f64x4);
            f64x4 ref_01, ref_23;
            std::memcpy(&ref_01, c[g] + i, sizeof ref_01);
            std::memcpy(&ref_23, c[g] + i + 2, sizeof ref_23);
            sum[g] += __builtin_shufflevector(wide, wide, 0, 0, 1, 1) * ref_01;
            sum[g] += __builtin_shufflevector(wide, wide, 2, 2, 3, 3) * ref_23;
        }
    }
    for (std::size_t g = 0; g < kSymbols; ++g) out[g] = {sum[g][0], sum[g][1], sum[g][2], sum[g][3]};
}

// Amplitudes of the symbols from `s` on that lie wholly inside the buffer,
// four at a time, then one at a time; returns the first symbol not done.
template <class Sums4, class Sums1>
std::size_t whole_symbol_amplitudes(std::span<const float> buffer, std::int64_t start,
                                    std::span<const std::complex<double>> reference, std::size_t symbol_samples,
                                    const InsideRange& range, std::size_t s, std::span<std::complex<double>> out,
                                    Sums4 sums4, Sums1 sums1) {
    const double scale = 2.0 / static_cast<double>(symbol_samples);
    const auto whole = [&](std::size_t symbol) {
        return symbol < out.size() && symbol * symbol_samples >= range.first &&
               (symbol + 1) * symbol_samples <= range.last;
    };
    const auto at = [&](std::size_t symbol, const float*& x, const std::complex<double>*& c) {
        x = &buffer[buffer_index(start, symbol * symbol_samples)];
        c = &reference[symbol * symbol_samples];
    };
    for (; whole(s + 3) && whole(s); s += 4) {
        std::array<const float*, 4> x;
        std::array<const std::complex<double>*, 4> c;
        for (std::size_t g = 0; g < 4; ++g) at(s + g, x[g], c[g]);
        std::array<AmplitudeSums, 4> sums;
        sums4(x.data(), c.data(), symbol_samples, sums.data());
        for (std::size_t g = 0; g < 4; ++g) out[s + g] = sums[g].amplitude(scale);
    }
    for (; whole(s); ++s) {
        const float* x;
        const std::complex<double>* c;
        at(s, x, c);
        AmplitudeSums sums;
        sums1(&x, &c, symbol_samples, &sums);
        out[s] = sums.amplitude(scale);
    }
    return s;
}

void whole_symbol_sums4_baseline(const float* const* x, const std::complex<double>* const* c, std::size_t count,
                                 AmplitudeSums* out) {
    whole_symbol_sums<4>(x, c, count, out);
}
void whole_symbol_sums1_baseline(const float* const* x, const std::complex<double>* const* c, std::size_t count,
                                 AmplitudeSums* out) {
    whole_symbol_sums<1>(x, c, count, out);
}
#if defined(__x86_64__) && defined(__GNUC__)
#define QV_AVX2 __attribute__((target("avx2")))
#else
#define QV_AVX2
#endif
QV_AVX2 void whole_symbol_sums4_avx2(const float* const* x, const std::complex<double>* const* c,
                                     std::size_t count, AmplitudeSums* out) {
    whole_symbol_sums<4>(x, c, count, out);
}
QV_AVX2 void whole_symbol_sums1_avx2(const float* const* x, const std::complex<double>* const* c,
                                     std::size_t count, AmplitudeSums* out) {
    whole_symbol_sums<1>(x, c, count, out);
}
#undef QV_AVX2
#pragma GCC diagnostic pop

}  // namespace

void measure_symbol_amplitudes(std::span<const float> buffer, std::int64_t start,
                               std::span<const std::complex<double>> reference, std::size_t symbol_samples,
                               std::span<std::complex<double>> out) {
    const std::size_t span = std::min(reference.size(), out.size() * symbol_samples);
    const InsideRange range = inside_range(start, span, buffer.size());
    const double scale = 2.0 / static_cast<double>(symbol_samples);
    const bool vectors = symbol_samples % 4 == 0;
    const bool avx2 = detail::have_avx2();
    for (std::size_t s = 0; s < out.size();) {
        if (vectors) {
            const std::size_t next =
                avx2 ? whole_symbol_amplitudes(buffer, start, reference, symbol_samples, range, s, out,
                                               whole_symbol_sums4_avx2, whole_symbol_sums1_avx2)
                     : whole_symbol_amplitudes(buffer, start, reference, symbol_samples, range, s, out,
                                               whole_symbol_sums4_baseline, whole_symbol_sums1_baseline);
            if (next > s) {
                s = next;
                continue;
            }
        }
        // A symbol that the buffer's edge cuts.
        const std::size_t first = std::max(s * symbol_samples, range.first);
        const std::size_t last = std::min((s + 1) * symbol_samples, range.last);
        const AmplitudeSums sums = first < last ? symbol_sums(&buffer[buffer_index(start, first)],
                                                              &reference[first], last - first)
                                                : AmplitudeSums{};
        out[s] = sums.amplitude(scale);
        ++s;
    }
}

std::array<std::complex<double>, 79> symbol_amplitudes(std::span<const float> buffer, std::int64_t start,
                                                       std::span<const std::complex<double>> reference) {
    std::array<std::complex<double>, 79> amplitudes{};
    measure_symbol_amplitudes(buffer, start, reference, kFt8SymbolSamples, amplitudes);
    return amplitudes;
}

std::vector<double> unwrap_phases(std::span<const std::complex<double>> values) {
    std::vector<double> angles(values.size());
    for (std::size_t s = 0; s < values.size(); ++s) {
        double angle = std::atan2(values[s].imag(), values[s].real());
        if (s > 0) {
            const double previous = angles[s - 1];
            while (angle - previous > std::numbers::pi) angle -= 2.0 * std::numbers::pi;
            while (angle - previous < -std::numbers::pi) angle += 2.0 * std::numbers::pi;
        }
        angles[s] = angle;
    }
    return angles;
}

void subtraction_model(std::span<const double> phases, std::span<const double> magnitudes,
                       std::span<const double> angles, std::size_t symbol_samples, std::size_t first,
                       std::span<double> out) {
    const double symbol = static_cast<double>(symbol_samples);
    const std::size_t last_pair = magnitudes.size() - 2;
    const auto place = [&](std::size_t i) { return (static_cast<double>(i) - symbol / 2.0) / symbol; };
    // The pair of symbols a sample glides between, floor(place) held to the
    // pairs there are: it steps by one where the place reaches the next centre.
    auto s = static_cast<std::size_t>(std::clamp(std::floor(place(first)), 0.0, static_cast<double>(last_pair)));
    // The phases and magnitudes of a block first, then its cosines together.
    constexpr std::size_t kBlock = 256;
    std::array<double, kBlock> phase, magnitude;
    for (std::size_t from = 0; from < out.size(); from += kBlock) {
        const std::size_t n = std::min(kBlock, out.size() - from);
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t i = first + from + j;
            const double a = place(i);
            if (s < last_pair && a >= static_cast<double>(s + 1)) ++s;
            const double lambda = std::clamp(a - static_cast<double>(s), 0.0, 1.0);
            phase[j] = angles[s] * (1.0 - lambda) + angles[s + 1] * lambda + phases[i];
            magnitude[j] = magnitudes[s] * (1.0 - lambda) + magnitudes[s + 1] * lambda;
        }
        const std::span<double> values = out.subspan(from, n);
        detail::cos_many(std::span<const double>(phase).first(n), values);
        for (std::size_t j = 0; j < n; ++j) values[j] *= magnitude[j];
    }
}

double edge_taper(std::size_t i, std::size_t span_samples, std::size_t ramp) {
    const std::size_t from_edge = std::min(i, span_samples - 1 - i);
    if (from_edge >= ramp) return 1.0;
    const double along = (static_cast<double>(from_edge) + 0.5) / static_cast<double>(ramp);
    return (1.0 - std::cos(std::numbers::pi * along)) / 2.0;
}

bool subtract_symbol_model(std::span<float> buffer, std::int64_t start, std::span<const double> phases,
                           std::span<const std::complex<double>> amplitudes, std::size_t symbol_samples,
                           const SampleSplit& split, std::size_t edge_ramp) {
    std::vector<double> magnitudes(amplitudes.size());
    for (std::size_t s = 0; s < amplitudes.size(); ++s) {
        magnitudes[s] = std::hypot(amplitudes[s].real(), amplitudes[s].imag());
    }
    const std::vector<double> angles = unwrap_phases(amplitudes);
    const std::size_t span = std::min(phases.size(), amplitudes.size() * symbol_samples);
    const InsideRange range = inside_range(start, span, buffer.size());

    // The model is kept for the subtraction: its cosines are the costly part.
    // What it would change of the buffer's energy, sum(m (m - 2 x)), is the
    // residual's energy less the buffer's.
    std::vector<double> model(range.last - range.first);
    const std::size_t first_at = buffer_index(start, range.first);
    const double change =
        blockwise_sum(model.size(), symbol_samples, split, [&](std::size_t first, std::size_t last) {
            subtraction_model(phases, magnitudes, angles, symbol_samples, range.first + first,
                              std::span<double>(model).subspan(first, last - first));
            double sum = 0.0;
            for (std::size_t k = first; k < last; ++k) {
                model[k] *= edge_taper(range.first + k, span, edge_ramp);
                sum += model[k] * (model[k] - 2.0 * static_cast<double>(buffer[first_at + k]));
            }
            return sum;
        });
    if (!(change < 0.0)) return false;
    run_ranges(split.executor, model.size(), split.parts, [&](std::size_t first, std::size_t last) {
        for (std::size_t k = first; k < last; ++k) buffer[first_at + k] -= static_cast<float>(model[k]);
    });
    return true;
}

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using i64x4 = std::int64_t __attribute__((vector_size(32)));

// Clamps each lane to [0, 1] as std::clamp does.
[[gnu::always_inline]] inline void clamp_unit(f64x4& v) {
    const f64x4 zero = {0.0, 0.0, 0.0, 0.0}, one = {1.0, 1.0, 1.0, 1.0};
    i64x4 bits, zero_bits, one_bits;
    std::memcpy(&bits, &v, sizeof bits);
    std::memcpy(&zero_bits, &zero, sizeof zero_bits);
    std::memcpy(&one_bits, &one, sizeof one_bits);
    const i64x4 below = v < zero;
    bits = (zero_bits & below) | (bits & ~below);
    std::memcpy(&v, &bits, sizeof v);
    const i64x4 above = one < v;
    bits = (one_bits & above) | (bits & ~above);
    std::memcpy(&v, &bits, sizeof v);
}

// Adds the energy change's terms of samples i0 + 4 k + j, k < groups, to
// sums[j]: the four sums in turn of one value at a time, four to a vector,
// with the same operations on every sample.
[[gnu::always_inline]] inline void energy_terms(const float* x, const std::complex<double>* reference,
                                                std::size_t i0, std::size_t groups, double s,
                                                std::complex<double> from, std::complex<double> to,
                                                double* sums) {
    constexpr double kSymbol = static_cast<double>(kFt8SymbolSamples);
    f64x4 acc;
    std::memcpy(&acc, sums, sizeof acc);
    for (std::size_t k = 0; k < groups; ++k) {
        const std::size_t i = i0 + 4 * k;
        const double first = static_cast<double>(i);
        const f64x4 at = {first, first + 1.0, first + 2.0, first + 3.0};
        f64x4 lambda = (at - kSymbol / 2.0) / kSymbol - s;
        clamp_unit(lambda);
        const f64x4 glide_re = from.real() * (1.0 - lambda) + to.real() * lambda;
        const f64x4 glide_im = from.imag() * (1.0 - lambda) + to.imag() * lambda;
        f64x4 ref_01, ref_23;
        std::memcpy(&ref_01, reference + i, sizeof ref_01);
        std::memcpy(&ref_23, reference + i + 2, sizeof ref_23);
        const f64x4 ref_re = __builtin_shufflevector(ref_01, ref_23, 0, 2, 4, 6);
        const f64x4 ref_im = __builtin_shufflevector(ref_01, ref_23, 1, 3, 5, 7);
        f32x4 four;
        std::memcpy(&four, x + 4 * k, sizeof four);
        const f64x4 samples = __builtin_convertvector(four, f64x4);
        const f64x4 m = glide_re * ref_re + glide_im * ref_im;
        acc += m * (m - 2.0 * samples);
    }
    std::memcpy(sums, &acc, sizeof acc);
}

void energy_terms_baseline(const float* x, const std::complex<double>* reference, std::size_t i0,
                           std::size_t groups, double s, std::complex<double> from, std::complex<double> to,
                           double* sums) {
    energy_terms(x, reference, i0, groups, s, from, to, sums);
}
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2")))
#endif
void energy_terms_avx2(const float* x, const std::complex<double>* reference, std::size_t i0, std::size_t groups,
                       double s, std::complex<double> from, std::complex<double> to, double* sums) {
    energy_terms(x, reference, i0, groups, s, from, to, sums);
}
#pragma GCC diagnostic pop

// What subtracting a model of these amplitudes at `start` would change of
// the buffer's energy, the amplitudes gliding as complex values between
// symbol centres: close to the subtraction's glide of magnitude and angle,
// and without its cosines, for comparing two fits.
double energy_change(std::span<const float> buffer, std::int64_t start,
                     std::span<const std::complex<double>> reference,
                     const std::array<std::complex<double>, 79>& amplitudes, const SampleSplit& split) {
    constexpr std::size_t kHalf = kFt8SymbolSamples / 2;
    constexpr double kSymbol = static_cast<double>(kFt8SymbolSamples);
    const std::size_t span = std::min(reference.size(), kFt8SpanSamples);
    const InsideRange range = inside_range(start, span, buffer.size());
    // Over each half symbol the glide runs between the same two symbols,
    // from one centre to the next; four sums in turn keep the additions
    // from waiting on each other.
    return blockwise_sum(span, kHalf, split, [&](std::size_t first, std::size_t last) {
        const std::size_t half = first / kHalf;
        const std::size_t s = half == 0 ? 0 : std::min((half - 1) / 2, kFt8Symbols - 2);
        const std::complex<double> from = amplitudes[s];
        const std::complex<double> to = amplitudes[s + 1];
        const auto term = [&](std::size_t i) {
            const double a = (static_cast<double>(i) - kSymbol / 2.0) / kSymbol;
            const double lambda = std::clamp(a - static_cast<double>(s), 0.0, 1.0);
            const double glide_re = from.real() * (1.0 - lambda) + to.real() * lambda;
            const double glide_im = from.imag() * (1.0 - lambda) + to.imag() * lambda;
            const double m = glide_re * reference[i].real() + glide_im * reference[i].imag();
            return m * (m - 2.0 * static_cast<double>(buffer[buffer_index(start, i)]));
        };
        std::array<double, 4> sums{};
        std::size_t i = std::max(first, range.first);
        const std::size_t end = std::min(last, range.last);
        if (i < end) {
            const std::size_t groups = (end - i) / 4;
            (detail::have_avx2() ? energy_terms_avx2 : energy_terms_baseline)(
                &buffer[buffer_index(start, i)], reference.data(), i, groups, static_cast<double>(s), from, to,
                sums.data());
            i += 4 * groups;
        }
        for (; i < end; ++i) sums[0] += term(i);
        return (sums[0] + sums[1]) + (sums[2] + sums[3]);
    });
}

// Moves the fit's start by what its symbol phases say, a round at a time
// (each at most kMaxShift samples, as the phase steps wrap beyond), while
// the moved model takes more energy out of the buffer than the one before.
void refine_start(std::span<const float> buffer, std::span<const std::complex<double>> reference,
                  std::span<const std::uint8_t, 79> tones, SignalFit& fit, const SampleSplit& split) {
    constexpr int kRounds = 3;
    double change = 0.0;
    for (int round = 0; round < kRounds; ++round) {
        const std::optional<double> tau = start_error_from_phases(fit.amplitudes, tones);
        if (!tau) return;
        const std::int64_t shift = std::clamp<std::int64_t>(std::llround(*tau), -kMaxShift, kMaxShift);
        if (shift == 0) return;
        if (round == 0) change = energy_change(buffer, fit.start, reference, fit.amplitudes, split);
        const auto shifted = symbol_amplitudes(buffer, fit.start + shift, reference);
        const double shifted_change = energy_change(buffer, fit.start + shift, reference, shifted, split);
        if (!(shifted_change < change)) return;
        fit.start += shift;
        fit.amplitudes = shifted;
        change = shifted_change;
    }
}

// The edge ramps that take more of the signal out over the frame's first
// and last kEdgeRamp samples: none, or kEdgeRamp.
std::size_t fitting_edge_ramp(std::span<const float> buffer, const SignalFit& fit) {
    constexpr std::size_t kEdgeRamp = kFt8SymbolSamples / 8;
    std::array<double, kFt8Symbols> magnitudes;
    for (std::size_t s = 0; s < kFt8Symbols; ++s) magnitudes[s] = std::abs(fit.amplitudes[s]);
    const std::vector<double> angles = unwrap_phases(fit.amplitudes);
    const std::size_t span = std::min(fit.phases.size(), kFt8SpanSamples);
    const InsideRange range = inside_range(fit.start, span, buffer.size());
    double flat = 0.0;
    double ramped = 0.0;
    std::array<double, kEdgeRamp> model;
    const auto add = [&](std::size_t first, std::size_t last) {
        const std::size_t from = std::max(first, range.first);
        const std::size_t to = std::max(from, std::min(last, range.last));
        subtraction_model(fit.phases, magnitudes, angles, kFt8SymbolSamples, from,
                          std::span<double>(model).first(to - from));
        for (std::size_t i = from; i < to; ++i) {
            const double x = buffer[buffer_index(fit.start, i)];
            const double m = model[i - from];
            const double r = m * edge_taper(i, span, kEdgeRamp);
            flat += m * (m - 2.0 * x);
            ramped += r * (r - 2.0 * x);
        }
    };
    add(0, kEdgeRamp);
    add(span - kEdgeRamp, span);
    return ramped < flat ? kEdgeRamp : 0;
}

}  // namespace

SignalFit subtract_ft8(std::span<const float> buffer, std::int64_t start, double freq_hz,
                       std::span<const std::uint8_t, 79> tones, const SampleSplit& split) {
    // The phase track is the tones' deviation (the track at 0 Hz) plus the
    // carrier, so the deviation's sines and cosines serve every frequency.
    const auto deviation = conjugate_reference(gfsk_phase_ft8(tones, 0.0, kRate), split);
    std::vector<std::complex<double>> reference;
    double f = freq_hz;
    for (int pass = 0; pass < kRefinePasses; ++pass) {
        reference_at(deviation, f, reference, split);
        start += best_time_shift(buffer, start, reference, split);
        const auto amplitudes = symbol_amplitudes(buffer, start, reference);
        const double weight_sum = total_power(amplitudes);
        if (!(weight_sum > 0.0)) break;
        f += frequency_correction(amplitudes, weight_sum);
    }
    reference_at(deviation, f, reference, split);
    SignalFit fit;
    fit.phases = gfsk_phase_ft8(tones, f, kRate);
    fit.amplitudes = symbol_amplitudes(buffer, start, reference);
    fit.freq_hz = f;
    fit.start = start;
    refine_start(buffer, reference, tones, fit, split);
    fit.edge_ramp = fitting_edge_ramp(buffer, fit);
    return fit;
}

void remeasure_ft8_amplitudes(std::span<const float> buffer, SignalFit& fit, const SampleSplit& split) {
    const std::vector<std::complex<double>> reference = conjugate_reference(fit.phases, split);
    fit.amplitudes = symbol_amplitudes(buffer, fit.start, reference);
}

void restore_ft8_subtraction(std::span<float> buffer, const SignalFit& fit, const SampleSplit& split) {
    std::array<std::complex<double>, 79> negated;
    for (std::size_t s = 0; s < negated.size(); ++s) negated[s] = -fit.amplitudes[s];
    const std::size_t span = std::min(fit.phases.size(), negated.size() * kFt8SymbolSamples);
    const InsideRange range = inside_range(fit.start, span, buffer.size());
    std::vector<double> magnitudes(negated.size());
    for (std::size_t s = 0; s < negated.size(); ++s) magnitudes[s] = std::abs(negated[s]);
    const std::vector<double> angles = unwrap_phases(negated);
    run_ranges(split.executor, range.last - range.first, split.parts,
               [&](std::size_t first, std::size_t last) {
                   std::vector<double> model(last - first);
                   subtraction_model(fit.phases, magnitudes, angles, kFt8SymbolSamples, range.first + first, model);
                   std::size_t at = buffer_index(fit.start, range.first + first);
                   for (std::size_t i = range.first + first; i < range.first + last; ++i, ++at)
                       buffer[at] -= static_cast<float>(model[i - range.first - first] *
                                                        edge_taper(i, span, fit.edge_ramp));
               });
}

bool apply_ft8_subtraction(std::span<float> buffer, const SignalFit& fit, const SampleSplit& split) {
    return subtract_symbol_model(buffer, fit.start, fit.phases, fit.amplitudes, kFt8SymbolSamples, split,
                                 fit.edge_ramp);
}

}  // namespace qv
