#include "ft8/soft_demod.hpp"

#include "ft8/frame.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace qv {

void symbol_spectra(std::span<const float> buffer, std::int64_t start, const ToneRefs& refs,
                    SymbolSpectra& out) {
    frame_correlations(buffer, start, refs, out.z);
}

namespace {

// Signal and noise over a set of symbols, each with the tone taken to carry
// the signal: that tone's power against the mean of the other seven.
class EstimateSums {
public:
    void add(const SymbolSpectra& spectra, std::size_t symbol, std::size_t tone) {
        double others = 0.0;
        for (std::size_t t = 0; t < 8; ++t)
            if (t != tone) others += spectra.power(symbol, t);
        signal_sum_ += spectra.power(symbol, tone);
        noise_sum_ += others / 7.0;
        ++symbols_;
    }

    std::optional<SignalEstimate> estimate() const {
        const auto n = static_cast<double>(symbols_);
        SignalEstimate e;
        e.noise = noise_sum_ / n;
        if (!(e.noise > 0.0)) return std::nullopt;
        e.signal = signal_sum_ / n - e.noise;
        e.amplitude = std::sqrt(std::max(e.signal, 0.0));
        e.sigma2 = 0.5 * e.noise;
        e.quality = e.signal / e.noise;
        return e;
    }

private:
    double signal_sum_ = 0.0, noise_sum_ = 0.0;
    std::size_t symbols_ = 0;
};

}  // namespace

std::optional<SignalEstimate> estimate_signal(const SymbolSpectra& spectra) {
    EstimateSums sums;
    for (std::size_t block : kFt8CostasBlocks)
        for (std::size_t k = 0; k < 7; ++k) sums.add(spectra, block + k, kFt8Costas[k]);
    return sums.estimate();
}

double costas_median_noise(const SymbolSpectra& spectra) {
    // The median of noise-only powers, which spread exponentially, lies at
    // ln 2 of their mean.
    std::array<double, 3 * 7 * 7> others;
    std::size_t n = 0;
    for (std::size_t block : kFt8CostasBlocks)
        for (std::size_t k = 0; k < 7; ++k)
            for (std::size_t t = 0; t < 8; ++t)
                if (t != kFt8Costas[k]) others[n++] = spectra.power(block + k, t);
    const auto middle = others.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(others.begin(), middle, others.end());
    return *middle / std::numbers::ln2;
}

namespace {

// The two forms of I0 behind ln_i0: the cut power series, used below 3.75,
// and above it the asymptotic form without its factor e^x.
// Multiplications where the forms divide by constants or by the same value
// again and again: a division costs several of them.
double i0_series(double x) {
    const double y = x * x * 0.25;
    return (((y * (1.0 / 576.0) + 1.0 / 36.0) * y + 0.25) * y + 1.0) * y + 1.0;
}

double i0_tail(double x) {
    const double u = 1.0 / x;
    return (1.0 + u * (0.125 + u * 0.0703125)) / std::sqrt(2.0 * std::numbers::pi * x);
}

constexpr double kI0FormSwitch = 3.75;

// e^(ln_i0(x) - ln_i0(x_max)) for the x up to x_max, as the ratio of the
// I0 forms: no logarithm, and an exponential only above the switch. ln_i0
// rises with x (it even steps up at the switch), so the largest x holds
// the largest metric.
class I0Ratio {
public:
    explicit I0Ratio(double x_max)
        : x_max_(x_max),
          tail_scale_(1.0 / (x_max < kI0FormSwitch ? i0_series(x_max) : i0_tail(x_max))),
          series_scale_((x_max < kI0FormSwitch ? 1.0 : std::exp(-x_max)) * tail_scale_) {}

    double operator()(double x) const {
        if (x < kI0FormSwitch) return i0_series(x) * series_scale_;
        return std::exp(x - x_max_) * i0_tail(x) * tail_scale_;
    }

private:
    double x_max_;
    double tail_scale_;
    double series_scale_;
};

}  // namespace

double ln_i0(double x) {
    if (x < kI0FormSwitch) return std::log(i0_series(x));
    // x - ln(2 pi x) / 2 + ln(1 + 1/(8x) + 9/(128 x^2)), with one logarithm.
    return x + std::log(i0_tail(x));
}

namespace {

// Per-bit soft values of one symbol (3 bits) from the weights e(tone) =
// exp(m(tone) - M) of its tones, M the largest metric m: ln of the weight with
// the bit set minus ln of the weight with it clear.
void weighted_symbol_bits(const std::array<double, 8>& weight, float scale, float* out) {
    for (std::size_t j = 0; j < 3; ++j) {
        const unsigned mask = 4u >> j;
        double ones = 0.0, zeros = 0.0;
        for (unsigned v = 0; v < 8; ++v) {
            const double w = weight[kGray[v]];
            if (v & mask)
                ones += w;
            else
                zeros += w;
        }
        out[j] = clamp_soft(std::log(ones) - std::log(zeros), scale);
    }
}

// Per-bit soft values of one symbol (3 bits) from the metrics m(tone): eight
// exponentials for the symbol rather than eight for each of its bits.
void symbol_bits(const std::array<double, 8>& metric, float scale, float* out) {
    double m_max = -std::numeric_limits<double>::infinity();
    for (const double m : metric)
        if (m > m_max) m_max = m;
    std::array<double, 8> weight;
    for (std::size_t t = 0; t < 8; ++t) weight[t] = std::exp(metric[t] - m_max);
    weighted_symbol_bits(weight, scale, out);
}

}  // namespace

SoftBits soft_bits(const SymbolSpectra& spectra, double amplitude, double sigma2, float scale, double p) {
    SoftBits bits{};
    const double offset = amplitude * amplitude / (2.0 * sigma2);
    const double ln_keep = std::log1p(-p);
    const double ln_p = p > 0.0 ? std::log(p) : 0.0;
    for (std::size_t k = 0; k < 58; ++k) {
        const std::size_t s = data_symbol(k);
        std::array<double, 8> x{};
        double x_max = 0.0;
        for (std::size_t t = 0; t < 8; ++t) {
            x[t] = magnitude(spectra.z[s][t]) * amplitude / sigma2;
            x_max = std::max(x_max, x[t]);
        }
        // The plain metric's weights straight from the I0 forms, without
        // their logarithms.
        const I0Ratio ratio(x_max);
        std::array<double, 8> weight;
        for (std::size_t t = 0; t < 8; ++t) weight[t] = ratio(x[t]);
        if (p > 0.0) {
            // m'(t) = LSE(m(t) + ln_keep - offset, ln p) rises with m(t), so its
            // largest value M' belongs to the largest m, M, and exp(m'(t) - M') =
            // e(t) e^(M + ln_keep - offset - M') + e^(ln p - M').
            const double m_max = ln_i0(x_max) + ln_keep - offset;
            const double m_erased = log_sum_exp2(m_max, ln_p);
            const double kept = std::exp(m_max - m_erased);
            const double lost = std::exp(ln_p - m_erased);
            for (double& w : weight) w = w * kept + lost;
        }
        weighted_symbol_bits(weight, scale, bits.data() + 3 * k);
    }
    return bits;
}

std::size_t faded_symbols(const SymbolSpectra& spectra, const SignalEstimate& estimate) {
    const double offset = estimate.amplitude * estimate.amplitude / (2.0 * estimate.sigma2);
    std::size_t faded = 0;
    for (std::size_t k = 0; k < 58; ++k) {
        const std::size_t s = data_symbol(k);
        // ln_i0 rises with its argument: the strongest tone holds the best metric.
        double x_max = -std::numeric_limits<double>::infinity();
        for (std::size_t t = 0; t < 8; ++t) {
            const double x = magnitude(spectra.z[s][t]) * estimate.amplitude / estimate.sigma2;
            if (x > x_max) x_max = x;
        }
        if (x_max == -std::numeric_limits<double>::infinity() || ln_i0(x_max) - offset < 0.0) ++faded;
    }
    return faded;
}

namespace {

struct PhaseTrack {
    double intercept = 0.0;
    double slope = 0.0;
    double step(std::size_t s) const { return intercept + slope * static_cast<double>(s); }
};

std::optional<PhaseTrack> measure_phase_track(const SymbolSpectra& spectra, bool track_drift) {
    std::array<double, 3> t{}, phi{}, w{};
    std::complex<double> total(0.0, 0.0);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t b = kFt8CostasBlocks[i];
        std::complex<double> q(0.0, 0.0);
        for (std::size_t k = 0; k < 6; ++k)
            q += std::conj(spectra.z[b + k][kFt8Costas[k]]) * spectra.z[b + k + 1][kFt8Costas[k + 1]];
        t[i] = static_cast<double>(b + 3);
        phi[i] = std::atan2(q.imag(), q.real());
        w[i] = std::abs(q);
        total += q;
    }
    if (std::abs(total) == 0.0) return std::nullopt;
    const double psi = std::atan2(total.imag(), total.real());
    for (double& p : phi) {
        double d = p - psi;
        while (d > std::numbers::pi) d -= 2.0 * std::numbers::pi;
        while (d < -std::numbers::pi) d += 2.0 * std::numbers::pi;
        p = psi + d;
    }
    double sw = 0.0, st = 0.0, sp = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        sw += w[i];
        st += w[i] * t[i];
        sp += w[i] * phi[i];
    }
    const double t_mean = st / sw, phi_mean = sp / sw;
    double d = 0.0, n = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        d += w[i] * (t[i] - t_mean) * (t[i] - t_mean);
        n += w[i] * (t[i] - t_mean) * (phi[i] - phi_mean);
    }
    const double slope = d > 0.0 ? n / d : 0.0;
    const double intercept = phi_mean - slope * t_mean;
    if (track_drift) return PhaseTrack{intercept, slope};
    return PhaseTrack{intercept + 36.0 * slope, 0.0};
}

// Soft values of one coherent group from the weights e(v) = exp(m(v) - M) of
// its combinations: ln of the weight with the bit set minus ln of the weight
// with it clear. The bits are taken lowest first: after each, neighbouring
// weights are added in pairs, so the next bit sorts the even and odd entries
// again: a third of the adds of summing each bit over all combinations.
void group_bits(const double* weight, std::size_t combos, std::size_t group_bits_count, float scale,
                float* out) {
    std::array<double, 512> sums;
    std::copy(weight, weight + combos, sums.begin());
    std::size_t count = combos;
    for (std::size_t k = 0; k < group_bits_count; ++k) {
        double zeros = 0.0, ones = 0.0;
        for (std::size_t u = 0; u < count / 2; ++u) {
            zeros += sums[2 * u];
            ones += sums[2 * u + 1];
            sums[u] = sums[2 * u] + sums[2 * u + 1];
        }
        count /= 2;
        out[group_bits_count - 1 - k] = clamp_soft(std::log(ones) - std::log(zeros), scale);
    }
}

}  // namespace

std::optional<CoherentBits> coherent_soft_bits(const SymbolSpectra& spectra, const SignalEstimate& estimate,
                                               std::uint64_t coherent, bool track_drift, float scale,
                                               double p) {
    const std::optional<PhaseTrack> track = measure_phase_track(spectra, track_drift);
    if (!track) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(coherent, 3));
    const double a_over = estimate.amplitude / estimate.sigma2;
    CoherentBits out;
    if (p > 0.0) out.erasure.emplace();
    std::array<double, 512> argument{};
    std::array<double, 512> weight{};
    std::array<double, 512> erased{};
    std::size_t pos = 0;
    for (std::size_t half_start : {std::size_t{7}, std::size_t{43}}) {
        const std::size_t half_end = half_start + 29;
        for (std::size_t s0 = half_start; s0 < half_end;) {
            const std::size_t g = std::min(n, half_end - s0);
            // Each symbol's eight tone values, already rotated back by the
            // phase advance accumulated since the group's first symbol.
            std::array<std::array<std::complex<double>, 8>, 3> rotated{};
            double theta = 0.0;
            for (std::size_t k = 0; k < g; ++k) {
                if (k > 0) theta += track->step(s0 + k - 1);
                const std::complex<double> unit(std::cos(theta), -std::sin(theta));
                for (std::size_t v = 0; v < 8; ++v) rotated[k][v] = spectra.z[s0 + k][kGray[v]] * unit;
            }
            const std::size_t combos = std::size_t{1} << (3 * g);
            // NaN arguments never hold the largest metric.
            double x_max = -std::numeric_limits<double>::infinity();
            // The sums of the combinations' tone values symbol by symbol, the
            // first symbols' sums shared by the combinations that extend them.
            std::array<std::complex<double>, 512> z;
            std::size_t made = 1;
            z[0] = {0.0, 0.0};
            for (std::size_t k = 0; k < g; ++k) {
                for (std::size_t u = made; u-- > 0;)
                    for (std::size_t v = 8; v-- > 0;) z[8 * u + v] = z[u] + rotated[k][v];
                made *= 8;
            }
            for (std::size_t v = 0; v < combos; ++v) {
                argument[v] = magnitude(z[v]) * a_over;
                if (argument[v] > x_max) x_max = argument[v];
            }
            const double m_max = x_max >= 0.0 ? ln_i0(x_max) : -std::numeric_limits<double>::infinity();
            const I0Ratio ratio(x_max);
            for (std::size_t v = 0; v < combos; ++v) weight[v] = ratio(argument[v]);
            group_bits(weight.data(), combos, 3 * g, scale, out.plain.data() + pos);
            if (out.erasure) {
                const double q = std::pow(1.0 - p, static_cast<double>(g));
                if (1.0 - q > 0.0) {
                    // m'(v) = LSE(m(v) + shift, ln(1 - q)) is increasing in m(v), so its largest
                    // value M' belongs to M, and exp(m'(v) - M') = e(v) e^(M + shift - M') +
                    // (1 - q) e^(-M'): the erasure weights follow from the plain ones.
                    const double shift = std::log(q) - static_cast<double>(g) * estimate.amplitude *
                                                           estimate.amplitude / estimate.noise;
                    const double ln_lost = std::log(1.0 - q);
                    const double m_erased = log_sum_exp2(m_max + shift, ln_lost);
                    const double kept = std::exp(m_max + shift - m_erased);
                    const double lost = std::exp(ln_lost - m_erased);
                    for (std::size_t v = 0; v < combos; ++v) erased[v] = weight[v] * kept + lost;
                    group_bits(erased.data(), combos, 3 * g, scale, out.erasure->data() + pos);
                } else {
                    group_bits(weight.data(), combos, 3 * g, scale, out.erasure->data() + pos);
                }
            }
            pos += 3 * g;
            s0 += g;
        }
    }
    return out;
}

namespace {

// Phase steps per symbol tried by the guided set: up to 0.6 radians, about
// 0.6 Hz, either side of the reference frequency's own, beyond what the
// alignment leaves near the threshold.
constexpr double kGuidePhaseStep = 0.003;
constexpr int kGuidePhaseSteps = 200;

// The phase advance from one symbol's correlation to the next of a tone right
// at the reference frequency: each symbol's reference starts afresh at its
// first sample, while the tone runs on through the 1920 samples between.
double reference_phase_step(double freq_hz) {
    const double cycles = freq_hz * static_cast<double>(kFt8SymbolSamples) / kSampleRate;
    return 2.0 * std::numbers::pi * (cycles - std::round(cycles));
}

// Each symbol's tone probabilities: the Costas tone for certain, the data
// tones from the guide's soft values.
using ToneProbabilities = std::array<std::array<double, 8>, kFt8Symbols>;

ToneProbabilities tone_probabilities(const SoftBits& guide) {
    ToneProbabilities probs{};
    for (std::size_t block : kFt8CostasBlocks)
        for (std::size_t k = 0; k < 7; ++k) probs[block + k][kFt8Costas[k]] = 1.0;
    for (std::size_t k = 0; k < 58; ++k) {
        std::array<double, 3> one{};
        for (std::size_t j = 0; j < 3; ++j) one[j] = 1.0 / (1.0 + std::exp(-static_cast<double>(guide[3 * k + j])));
        const std::size_t s = data_symbol(k);
        for (unsigned v = 0; v < 8; ++v) {
            double p = 1.0;
            for (std::size_t j = 0; j < 3; ++j) p *= (v & (4u >> j)) ? one[j] : 1.0 - one[j];
            probs[s][kGray[v]] = p;
        }
    }
    return probs;
}

// Each symbol's expected signal correlation, tone t turned by `twist` t
// radians: a frame measured from a start off by d samples holds tone t's
// correlations turned by -2 pi t d / 1920 against the others'.
std::array<std::complex<double>, kFt8Symbols> expected_correlations(const SymbolSpectra& spectra,
                                                                    const ToneProbabilities& probs,
                                                                    double twist) {
    std::array<std::complex<double>, 8> turn;
    for (std::size_t t = 0; t < 8; ++t) turn[t] = std::polar(1.0, twist * static_cast<double>(t));
    std::array<std::complex<double>, kFt8Symbols> y{};
    for (std::size_t s = 0; s < kFt8Symbols; ++s)
        for (std::size_t t = 0; t < 8; ++t)
            if (probs[s][t] > 0.0) y[s] += probs[s][t] * spectra.z[s][t] * turn[t];
    return y;
}

struct PhaseStep {
    double omega = 0.0;
    double energy = -1.0;
};

// The phase step per symbol, among `centre` plus steps first..last of
// `step_size`, that gathers the most of the expected correlations. Each
// step's turn is a chain of dependent products over the 79 symbols; eight
// steps go side by side so that their chains overlap, each written out as
// the complex products std::complex makes of finite values.
PhaseStep strongest_phase_step(const std::array<std::complex<double>, kFt8Symbols>& y, double centre,
                               int first, int last, double step_size = kGuidePhaseStep) {
    constexpr int kSideBySide = 8;
    PhaseStep best;
    for (int i0 = first; i0 <= last; i0 += kSideBySide) {
        const int count = std::min(kSideBySide, last - i0 + 1);
        std::array<double, kSideBySide> w, step_re, step_im, turn_re, turn_im, sum_re, sum_im;
        for (int j = 0; j < kSideBySide; ++j) {
            // Lanes past `last` repeat its step and go unread.
            w[j] = centre + step_size * (i0 + std::min(j, count - 1));
            const std::complex<double> step = std::polar(1.0, -w[j]);
            step_re[j] = step.real();
            step_im[j] = step.imag();
            turn_re[j] = 1.0;
            turn_im[j] = 0.0;
            sum_re[j] = 0.0;
            sum_im[j] = 0.0;
        }
        for (std::size_t s = 0; s < kFt8Symbols; ++s) {
            const double y_re = y[s].real(), y_im = y[s].imag();
            for (int j = 0; j < kSideBySide; ++j) {
                sum_re[j] += y_re * turn_re[j] - y_im * turn_im[j];
                sum_im[j] += y_re * turn_im[j] + y_im * turn_re[j];
                const double re = turn_re[j] * step_re[j] - turn_im[j] * step_im[j];
                turn_im[j] = turn_re[j] * step_im[j] + turn_im[j] * step_re[j];
                turn_re[j] = re;
            }
        }
        for (int j = 0; j < count; ++j) {
            const double energy = std::norm(std::complex<double>(sum_re[j], sum_im[j]));
            if (energy > best.energy) best = {w[j], energy};
        }
    }
    return best;
}

// The amplitude track's half width: 25 symbols (4 s) weighed by a triangle,
// as the fades of a slow path last seconds, and the sum's noise must stay
// below the signal near the threshold.
constexpr std::size_t kTrackHalf = 12;
// The triangle's weight squared over its sum of squared weights: the
// independent symbols its noise is averaged over.
constexpr double kTrackSymbols = 19.4;

// Each symbol's local signal amplitude over the frame's: the power about it
// less the noise (the eight tones' of a data symbol, the known tone's of a
// Costas symbol).
std::array<double, kFt8Symbols> local_gains(const SymbolSpectra& spectra, const SignalEstimate& estimate) {
    constexpr std::size_t kHalf = kTrackHalf;
    // Each symbol's signal power: a Costas symbol's known tone less one
    // tone's noise, a data symbol's eight tones less eight times the noise.
    std::array<double, kFt8Symbols> own{};
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        for (std::size_t t = 0; t < 8; ++t) own[s] += spectra.power(s, t);
        own[s] -= 8.0 * estimate.noise;
    }
    for (std::size_t block : kFt8CostasBlocks)
        for (std::size_t k = 0; k < 7; ++k)
            own[block + k] = spectra.power(block + k, kFt8Costas[k]) - estimate.noise;
    std::array<double, kFt8Symbols> local{};
    double mean = 0.0;
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        const std::size_t first = s >= kHalf ? s - kHalf : 0;
        const std::size_t last = std::min(kFt8Symbols - 1, s + kHalf);
        double sum = 0.0, weights = 0.0;
        for (std::size_t q = first; q <= last; ++q) {
            const double w = static_cast<double>(kHalf + 1 - (q > s ? q - s : s - q));
            sum += w * own[q];
            weights += w;
        }
        local[s] = sum / weights;
        mean += local[s] / static_cast<double>(kFt8Symbols);
    }
    // A floor keeps a faded stretch from vanishing altogether.
    const double floor = 0.05 * std::max(mean, 0.0);
    std::array<double, kFt8Symbols> gain;
    for (std::size_t s = 0; s < kFt8Symbols; ++s)
        gain[s] = estimate.amplitude > 0.0 ? std::sqrt(std::max(local[s], floor)) / estimate.amplitude : 1.0;
    return gain;
}

// The local gains drawn towards their mean by the share of their spread the
// noise alone would leave (on a still channel they wander by chance only,
// and weighing the symbols by them would cost a tenth of a decibel there),
// over that mean: they weigh the symbols against each other only, and the
// frame's scale stays the estimate's, which on noise the data symbols'
// power would inflate.
std::array<double, kFt8Symbols> guide_gains(const SymbolSpectra& spectra, const SignalEstimate& estimate) {
    std::array<double, kFt8Symbols> power = local_gains(spectra, estimate);
    for (double& g : power) g *= g;
    double mean = 0.0, spread = 0.0;
    for (double p : power) mean += p / kFt8Symbols;
    if (!(mean > 0.0)) {
        // No signal to follow: every symbol weighs the same.
        std::array<double, kFt8Symbols> even;
        even.fill(1.0);
        return even;
    }
    for (double p : power) spread += (p - mean) * (p - mean) / kFt8Symbols;
    // The noise's variance of one symbol's power, eight tones of noise and
    // one crossed with the signal, over the track's symbols, in units of the
    // signal's power squared.
    const double signal = estimate.amplitude * estimate.amplitude;
    const double noise_spread =
        signal > 0.0 ? (8.0 * estimate.noise * estimate.noise + 2.0 * signal * estimate.noise) /
                           (kTrackSymbols * signal * signal)
                     : 0.0;
    const double kept = spread > 0.0 ? std::max(0.0, 1.0 - noise_spread / spread) : 0.0;
    std::array<double, kFt8Symbols> gain;
    for (std::size_t s = 0; s < kFt8Symbols; ++s)
        gain[s] = std::sqrt((mean + kept * (power[s] - mean)) / mean);
    return gain;
}

// Each symbol is judged against its neighbours' expected correlations,
// weighed down by this much per symbol of distance (some ten symbols, 1.6 s,
// either side): a fading path's phase and amplitude wander over the frame,
// and on a still channel the nearer half of the frame loses next to nothing
// against the whole.
constexpr double kGuideMemory = 0.9;

// For every symbol the sum of the others' values, each weighed by
// kGuideMemory to the power of its distance; the symbol's own stays out.
std::array<std::complex<double>, kFt8Symbols> neighbour_sums(
    const std::array<std::complex<double>, kFt8Symbols>& values) {
    std::array<std::complex<double>, kFt8Symbols> sums{};
    std::complex<double> run(0.0, 0.0);
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        sums[s] = run;
        run = kGuideMemory * (run + values[s]);
    }
    run = 0.0;
    for (std::size_t s = kFt8Symbols; s-- > 0;) {
        sums[s] += run;
        run = kGuideMemory * (run + values[s]);
    }
    return sums;
}

}  // namespace

SoftBits guided_soft_bits(const SymbolSpectra& spectra, const SignalEstimate& estimate, double freq_hz,
                          const SoftBits& guide, float scale) {
    const std::array<std::complex<double>, kFt8Symbols> y =
        expected_correlations(spectra, tone_probabilities(guide), 0.0);
    const double omega =
        strongest_phase_step(y, reference_phase_step(freq_hz), -kGuidePhaseSteps, kGuidePhaseSteps).omega;
    const std::array<double, kFt8Symbols> gain = guide_gains(spectra, estimate);
    // Everything turned back to the phase of symbol 0 and weighed by the
    // signal's local amplitude.
    std::array<std::complex<double>, kFt8Symbols> back{}, turned{};
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        back[s] = std::polar(gain[s], -omega * static_cast<double>(s));
        turned[s] = y[s] * back[s];
    }
    const std::array<std::complex<double>, kFt8Symbols> others = neighbour_sums(turned);
    const double a_over = estimate.amplitude / estimate.sigma2;
    SoftBits bits{};
    for (std::size_t k = 0; k < 58; ++k) {
        const std::size_t s = data_symbol(k);
        std::array<double, 8> m{};
        for (std::size_t t = 0; t < 8; ++t) m[t] = ln_i0(magnitude(spectra.z[s][t] * back[s] + others[s]) * a_over);
        symbol_bits(m, scale, bits.data() + 3 * k);
    }
    return bits;
}

GuidedAlignment guided_alignment(const SymbolSpectra& spectra, double freq_hz, const SoftBits& guide) {
    // A start off by more than about 100 samples turns the tones' phases
    // apart so far that no phase step gathers them unturned: the shift and
    // the step are searched together, coarsely first (shifts by 24, steps of
    // 0.03 radians up to 1.5, about 1.5 Hz), then finely around the best
    // (shifts by 4, steps of kGuidePhaseStep).
    constexpr std::int64_t kMaxShift = 288, kCoarseShift = 24, kFineShift = 4;
    constexpr double kCoarseStep = 0.03;
    constexpr int kCoarseSteps = 50, kFineSteps = 15;
    const ToneProbabilities probs = tone_probabilities(guide);
    const double centre = reference_phase_step(freq_hz);
    const auto correlations = [&](std::int64_t d) {
        const double twist =
            2.0 * std::numbers::pi * static_cast<double>(d) / static_cast<double>(kFt8SymbolSamples);
        return expected_correlations(spectra, probs, twist);
    };
    std::int64_t coarse_shift = 0;
    PhaseStep coarse;
    for (std::int64_t d = -kMaxShift; d <= kMaxShift; d += kCoarseShift) {
        const PhaseStep step =
            strongest_phase_step(correlations(d), centre, -kCoarseSteps, kCoarseSteps, kCoarseStep);
        if (step.energy > coarse.energy) coarse = step, coarse_shift = d;
    }
    GuidedAlignment best;
    PhaseStep fine;
    for (std::int64_t d = coarse_shift - kCoarseShift + kFineShift; d < coarse_shift + kCoarseShift;
         d += kFineShift) {
        const PhaseStep step = strongest_phase_step(correlations(d), coarse.omega, -kFineSteps, kFineSteps);
        if (step.energy > fine.energy) fine = step, best.shift = d;
    }
    best.offset_hz = (fine.omega - centre) * kSampleRate /
                     (2.0 * std::numbers::pi * static_cast<double>(kFt8SymbolSamples));
    return best;
}

std::optional<SignalEstimate> estimate_from_data(const SymbolSpectra& spectra,
                                                 std::span<const std::uint8_t, 79> strongest) {
    EstimateSums sums;
    for (std::size_t k = 0; k < 58; ++k) sums.add(spectra, data_symbol(k), strongest[data_symbol(k)]);
    return sums.estimate();
}

namespace {

using ToneRow = std::array<double, 8>;

// Puts the lesser of each tone's two values in `a`, the greater in `b`.
void order_tones(ToneRow& a, ToneRow& b) {
    for (std::size_t t = 0; t < 8; ++t) {
        const double lo = std::min(a[t], b[t]), hi = std::max(a[t], b[t]);
        a[t] = lo;
        b[t] = hi;
    }
}

// Each tone's median of nine rows by a fixed network of 19 compare-exchanges:
// the value nth_element picks, for every tone at once, without its branches.
ToneRow median_of_nine(std::array<ToneRow, 9> p) {
    constexpr std::size_t kNetwork[19][2] = {{1, 2}, {4, 5}, {7, 8}, {0, 1}, {3, 4}, {6, 7}, {1, 2},
                                             {4, 5}, {7, 8}, {0, 3}, {5, 8}, {4, 7}, {3, 6}, {1, 4},
                                             {2, 5}, {4, 7}, {4, 2}, {6, 4}, {4, 2}};
    for (const auto& [a, b] : kNetwork) order_tones(p[a], p[b]);
    return p[4];
}

}  // namespace

void track_amplitude(const SymbolSpectra& spectra, const SignalEstimate& estimate, SymbolSpectra& out) {
    const std::array<double, kFt8Symbols> gain = local_gains(spectra, estimate);
    for (std::size_t s = 0; s < kFt8Symbols; ++s)
        for (std::size_t t = 0; t < 8; ++t) out.z[s][t] = spectra.z[s][t] * gain[s];
}

void whiten_spectra(const SymbolSpectra& spectra, double noise, SymbolSpectra& out) {
    // Nine symbols: a tone held through more than four of them is seldom the
    // signal's own (one tone in eight per symbol, each Costas tone once).
    constexpr std::size_t kHalf = 4;
    std::array<ToneRow, kFt8Symbols> power;
    bool any_nan = false;
    for (std::size_t s = 0; s < kFt8Symbols; ++s)
        for (std::size_t t = 0; t < 8; ++t) {
            power[s][t] = spectra.power(s, t);
            any_nan |= std::isnan(power[s][t]);
        }
    std::array<double, 2 * kHalf + 1> window;
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        const std::size_t first = s >= kHalf ? s - kHalf : 0;
        const std::size_t last = std::min(kFt8Symbols - 1, s + kHalf);
        const std::size_t n = last - first + 1;
        // The network orders NaN otherwise than nth_element does.
        ToneRow background;
        if (n == window.size() && !any_nan) {
            std::array<ToneRow, 2 * kHalf + 1> rows;
            std::copy_n(power.begin() + static_cast<std::ptrdiff_t>(first), rows.size(), rows.begin());
            background = median_of_nine(rows);
        } else {
            for (std::size_t t = 0; t < 8; ++t) {
                for (std::size_t q = first; q <= last; ++q) window[q - first] = power[q][t];
                std::nth_element(window.begin(), window.begin() + n / 2, window.begin() + n);
                background[t] = window[n / 2];
            }
        }
        for (std::size_t t = 0; t < 8; ++t)
            out.z[s][t] = background[t] > noise ? spectra.z[s][t] * std::sqrt(noise / background[t])
                                                : spectra.z[s][t];
    }
}

namespace {

// The tones' mean and their slope along the tones, about the middle tone.
struct SharedPart {
    std::complex<double> mean;
    std::complex<double> slope;
};

constexpr double kMiddleTone = 3.5;
// The sum of (t - kMiddleTone)^2 over the eight tones.
constexpr double kToneSpread = 42.0;

SharedPart shared_part(const std::array<std::complex<double>, 8>& z) {
    SharedPart part{};
    for (std::size_t t = 0; t < 8; ++t) {
        part.mean += z[t] / 8.0;
        part.slope += z[t] * ((static_cast<double>(t) - kMiddleTone) / kToneSpread);
    }
    return part;
}

// The sum of the powers of the weakest tones of each symbol: its noise level,
// the two strongest left out as the signal's and a neighbour's.
std::array<double, kFt8Symbols> symbol_levels(const SymbolSpectra& spectra) {
    constexpr std::size_t kWeakest = 6;
    std::array<double, kFt8Symbols> level{};
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        ToneRow p;
        for (std::size_t t = 0; t < 8; ++t) p[t] = spectra.power(s, t);
        std::nth_element(p.begin(), p.begin() + kWeakest, p.end());
        for (std::size_t t = 0; t < kWeakest; ++t) level[s] += p[t];
    }
    return level;
}

}  // namespace

void level_spectra(const SymbolSpectra& spectra, SymbolSpectra& out) {
    const std::array<double, kFt8Symbols> level = symbol_levels(spectra);
    double mean = 0.0;
    for (double l : level) mean += l / kFt8Symbols;
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        const double gain = level[s] > 0.0 ? std::sqrt(mean / level[s]) : 1.0;
        for (std::size_t t = 0; t < 8; ++t) out.z[s][t] = spectra.z[s][t] * gain;
    }
}

std::size_t shared_part_symbols(const SymbolSpectra& spectra) {
    constexpr double kOutweighs = 6.0;
    std::size_t count = 0;
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        const std::complex<double> mean = shared_part(spectra.z[s]).mean;
        double rest = 0.0;
        for (std::size_t t = 0; t < 8; ++t) rest += std::norm(spectra.z[s][t] - mean) / 7.0;
        count += 8.0 * std::norm(mean) > kOutweighs * rest;
    }
    return count;
}

void remove_shared_part(const SymbolSpectra& spectra, bool along_tones, SymbolSpectra& out) {
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        const SharedPart part = shared_part(spectra.z[s]);
        for (std::size_t t = 0; t < 8; ++t) {
            const double x = static_cast<double>(t) - kMiddleTone;
            // The share of a tone's own noise that the fit takes along.
            const double taken = 1.0 / 8.0 + (along_tones ? x * x / kToneSpread : 0.0);
            const std::complex<double> fit = part.mean + (along_tones ? part.slope * x : 0.0);
            out.z[s][t] = (spectra.z[s][t] - fit) / std::sqrt(1.0 - taken);
        }
    }
}

SoftBits square_law_soft_bits(const SymbolSpectra& spectra, float scale) {
    const std::array<double, kFt8Symbols> level = symbol_levels(spectra);
    ToneRow tone_level{};
    for (std::size_t t = 0; t < 8; ++t) {
        std::array<double, kFt8Symbols> ratio;
        for (std::size_t s = 0; s < kFt8Symbols; ++s)
            ratio[s] = level[s] > 0.0 ? spectra.power(s, t) / level[s] : 0.0;
        const auto middle = ratio.begin() + kFt8Symbols / 2;
        std::nth_element(ratio.begin(), middle, ratio.end());
        tone_level[t] = *middle;
    }
    // The model's scale from the Costas symbols' unused tones, and the
    // signal-to-noise ratio from their used ones.
    double scale_sum = 0.0;
    std::size_t unused = 0;
    for (std::size_t block : kFt8CostasBlocks)
        for (std::size_t k = 0; k < 7; ++k)
            for (std::size_t t = 0; t < 8; ++t) {
                const double model = level[block + k] * tone_level[t];
                if (t == kFt8Costas[k] || !(model > 0.0)) continue;
                scale_sum += spectra.power(block + k, t) / model;
                ++unused;
            }
    const double model_scale = unused > 0 ? scale_sum / static_cast<double>(unused) : 0.0;
    std::array<ToneRow, kFt8Symbols> noise;
    // A floor keeps a silent symbol or tone from dividing by zero.
    constexpr double kNoiseFloor = 1e-30;
    for (std::size_t s = 0; s < kFt8Symbols; ++s)
        for (std::size_t t = 0; t < 8; ++t)
            noise[s][t] = std::max(model_scale * level[s] * tone_level[t], kNoiseFloor);
    double snr = 0.0;
    for (std::size_t block : kFt8CostasBlocks)
        for (std::size_t k = 0; k < 7; ++k)
            snr += spectra.power(block + k, kFt8Costas[k]) / noise[block + k][kFt8Costas[k]] / 21.0;
    // Some signal is assumed even where the Costas tones show none.
    constexpr double kLeastSnr = 0.05;
    snr = std::max(snr - 1.0, kLeastSnr);
    SoftBits bits{};
    for (std::size_t k = 0; k < 58; ++k) {
        const std::size_t s = data_symbol(k);
        double symbol_noise = 0.0;
        for (std::size_t t = 0; t < 8; ++t) symbol_noise += noise[s][t] / 8.0;
        // The signal follows the symbol's level; each tone's noise its own.
        std::array<double, 8> m{};
        for (std::size_t t = 0; t < 8; ++t) {
            const double tone_snr = snr * symbol_noise / noise[s][t];
            m[t] = spectra.power(s, t) / noise[s][t] * tone_snr / (1.0 + tone_snr) - std::log1p(tone_snr);
        }
        symbol_bits(m, scale, bits.data() + 3 * k);
    }
    return bits;
}

std::optional<SymbolSpan> partial_frame_span(const SymbolSpectra& spectra, double noise) {
    // Nine times the mean tone noise: the strongest of eight noise-only tones
    // passes it in fewer than one symbol in 300.
    constexpr double kStandsOut = 9.0;
    std::array<int, kFt8Symbols> above{};
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        double best = 0.0;
        for (std::size_t t = 0; t < 8; ++t) best = std::max(best, spectra.power(s, t));
        above[s] = best > kStandsOut * noise ? 1 : -1;
    }
    // The run from the start or to the end that collects the most symbols
    // that stand out, less those that do not.
    int best_gain = 0;
    SymbolSpan span;
    int from_start = 0;
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        from_start += above[s];
        if (from_start > best_gain) best_gain = from_start, span = {0, s};
    }
    int to_end = 0;
    for (std::size_t s = kFt8Symbols; s-- > 0;) {
        to_end += above[s];
        if (to_end > best_gain) best_gain = to_end, span = {s, kFt8Symbols - 1};
    }
    const std::size_t inside = span.last - span.first + 1;
    std::size_t inside_above = 0, outside_above = 0, outside_data = 0;
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        const bool in = s >= span.first && s <= span.last;
        (in ? inside_above : outside_above) += above[s] > 0;
        const bool data = (s >= 7 && s < 36) || (s >= 43 && s < 72);
        outside_data += !in && data;
    }
    const std::size_t outside = kFt8Symbols - inside;
    if (best_gain == 0 || outside_data < 8 || 10 * inside_above < 9 * inside || 4 * outside_above > outside)
        return std::nullopt;
    return span;
}

std::array<std::uint8_t, 79> strongest_tones(const SymbolSpectra& spectra) {
    std::array<std::uint8_t, 79> tones{};
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        // NaN powers never win.
        double best = -std::numeric_limits<double>::infinity();
        std::uint8_t best_tone = 0;
        for (std::size_t t = 0; t < 8; ++t) {
            const double p = spectra.power(s, t);
            if (p >= best) {
                best = p;
                best_tone = static_cast<std::uint8_t>(t);
            }
        }
        tones[s] = best_tone;
    }
    return tones;
}

double tone_quality(const SymbolSpectra& spectra, std::span<const std::uint8_t, 79> tones) {
    double x = 0.0, y = 0.0;
    for (std::size_t k = 0; k < 58; ++k) {
        const std::size_t s = data_symbol(k);
        const std::size_t b = tones[s];
        double e = 0.0;
        for (std::size_t t = 0; t < 8; ++t)
            if (t != b) e += spectra.power(s, t);
        x += spectra.power(s, b) - e / 7.0;
        y += e / 7.0;
    }
    const double a = 58.0;
    const double noise = y / a;
    if (!(noise > 0.0)) return 0.0;
    return x / (noise * std::sqrt(8.0 * a / 7.0));
}

}  // namespace qv
