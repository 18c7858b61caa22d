#include "ft4/soft_bits.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace qv::ft4 {
namespace {

constexpr std::size_t kWindow = 5;
constexpr double kSnrReferenceSpacings = 120.0;  // tone spacings in 2500 Hz
constexpr double kMinSignalToNoise = 0.25;
// Phase slopes (radians per symbol) tried by the coherent soft bits: up to
// 0.25, about 0.8 Hz.
constexpr double kPhaseSlopeStep = 0.002;
constexpr int kPhaseSlopeHalfCount = 125;

// ln I0(x), x >= 0: power series below 12, asymptotic form above.
double ln_i0_exact(double x) {
    if (x < 12.0) {
        const double y = x * x / 4.0;
        double sum = 1.0;
        double term = 1.0;
        for (int k = 1; k <= 39; ++k) {
            term = term * y / (static_cast<double>(k) * k);
            sum += term;
            if (term < 1e-14 * sum) break;
        }
        return std::log(sum);
    }
    return x - 0.5 * std::log(2.0 * std::numbers::pi * x) + 1.0 / (8.0 * x);
}

// The same, read from a table below 12 with linear interpolation (error
// under 1e-4, far below the noise of any soft bit): the windowed metrics
// evaluate it a hundred thousand times per candidate.
constexpr double kTableStep = 1.0 / 32.0;
constexpr std::size_t kTableSize = 12 * 32 + 2;

double ln_i0(double x) {
    static const auto table = [] {
        std::array<double, kTableSize> t{};
        for (std::size_t i = 0; i < kTableSize; ++i) t[i] = ln_i0_exact(static_cast<double>(i) * kTableStep);
        return t;
    }();
    if (!(x < 12.0)) return ln_i0_exact(x);
    const double at = x / kTableStep;
    const auto i = static_cast<std::size_t>(at);
    const double frac = at - static_cast<double>(i);
    return table[i] + frac * (table[i + 1] - table[i]);
}

// |z| without the care std::abs takes against overflow, which no audio
// comes near.
double magnitude(std::complex<double> z) {
    return std::sqrt(z.real() * z.real() + z.imag() * z.imag());
}

// Tone of each symbol that the frame fixes (synchronisation symbols), or -1
// for a data symbol; the ramp symbols are never read.
std::array<int, kSymbols> fixed_tones() {
    std::array<int, kSymbols> fixed{};
    fixed.fill(-1);
    for (const SyncBlock& block : kSyncBlocks) {
        for (std::size_t k = 0; k < 4; ++k) fixed[block.first_symbol + k] = block.tones[k];
    }
    return fixed;
}

// Per symbol of one window: the likelihood, up to a common factor, of each
// of the four 2-bit values, summed over the tone sequences of the window.
using WindowValues = std::array<std::array<double, 4>, kWindow>;

void window_values(const ToneCorrelations& c, const std::array<int, kSymbols>& fixed, std::size_t first,
                   double gain, WindowValues& out) {
    std::complex<double> known{};
    std::array<std::size_t, kWindow> unknown{};
    std::size_t unknowns = 0;
    for (std::size_t s = first; s < first + kWindow; ++s) {
        if (fixed[s] >= 0) {
            known += c[s][static_cast<std::size_t>(fixed[s])];
        } else {
            unknown[unknowns++] = s;
        }
    }
    const std::size_t hypotheses = std::size_t{1} << (2 * unknowns);
    std::array<double, std::size_t{1} << (2 * kWindow)> metric{};
    for (std::size_t h = 0; h < hypotheses; ++h) {
        std::complex<double> sum = known;
        for (std::size_t i = 0; i < unknowns; ++i) sum += c[unknown[i]][kGray[(h >> (2 * i)) & 3]];
        metric[h] = ln_i0(gain * magnitude(sum));
    }
    const double top = *std::max_element(metric.begin(), metric.begin() + hypotheses);
    for (auto& values : out) values.fill(0.0);
    for (std::size_t h = 0; h < hypotheses; ++h) {
        const double likelihood = std::exp(metric[h] - top);
        for (std::size_t i = 0; i < unknowns; ++i) out[unknown[i] - first][(h >> (2 * i)) & 3] += likelihood;
    }
}

// The two soft bits of a symbol from its values' likelihoods, high bit
// first. The likelihoods are relative to the best sequence's, so one of them
// is at least 1; a floor under the others keeps every soft bit finite.
void bits_from_values(const std::array<double, 4>& v, float* out) {
    const auto log_of = [](double x) { return std::log(std::max(x, 1e-300)); };
    out[0] = static_cast<float>(log_of(v[2] + v[3]) - log_of(v[0] + v[1]));
    out[1] = static_cast<float>(log_of(v[1] + v[3]) - log_of(v[0] + v[2]));
}

}  // namespace

Levels estimate_levels(const ToneCorrelations& c) {
    // The synchronisation symbols tell signal from noise: their prescribed
    // tone holds the signal, the other three noise alone.
    double sync_sum = 0.0;
    double off_sum = 0.0;
    for (const SyncBlock& block : kSyncBlocks) {
        for (std::size_t k = 0; k < 4; ++k) {
            const auto& symbol = c[block.first_symbol + k];
            for (std::size_t j = 0; j < 4; ++j)
                (j == block.tones[k] ? sync_sum : off_sum) += std::norm(symbol[j]);
        }
    }
    Levels levels;
    levels.noise = std::max(off_sum / 48.0, 1e-30);
    levels.q = std::max(sync_sum / 16.0 / levels.noise - 1.0, kMinSignalToNoise);
    return levels;
}

std::int32_t reported_snr_db(double signal, double beneath, double noise) {
    const double q = std::max((signal - beneath) / noise, kMinSignalToNoise);
    const double db = std::round(10.0 * std::log10(q / kSnrReferenceSpacings));
    if (std::isnan(db)) return 0;
    return static_cast<std::int32_t>(std::clamp(db, -50.0, 50.0));
}

double decoded_snr_db(const ToneCorrelations& c, std::span<const std::uint8_t, kSymbols> tones) {
    double signal = 0.0;
    double noise = 0.0;
    for (std::size_t m = 1; m + 1 < kSymbols; ++m) {
        for (std::size_t j = 0; j < 4; ++j) {
            if (j != tones[m]) noise += std::norm(c[m][j]);
        }
    }
    std::size_t data = 0;
    for (const std::size_t run : kDataRuns) {
        for (std::size_t m = run; m < run + kDataRunSymbols; ++m, ++data) signal += std::norm(c[m][tones[m]]);
    }
    noise /= 3.0 * static_cast<double>(kSymbols - 2);
    const double q = noise > 0.0 ? signal / static_cast<double>(data) / noise - 1.0 : 0.0;
    return 10.0 * std::log10(std::max(q, 1e-30) / kSnrReferenceSpacings);
}

SoftBitSets soft_bits(const ToneCorrelations& c, const Levels& levels) {
    static const std::array<int, kSymbols> fixed = fixed_tones();
    // x = 2 A |S| / N for a sum S of correlations, the symbol amplitude being
    // A = sqrt(q N); with n symbols summed, signal and noise both grow n-fold.
    const double gain = 2.0 * std::sqrt(levels.q / levels.noise);
    SoftBitSets sets;
    // Every window of five symbols that the three placements use, each once:
    // the one starting at symbol s judges s + 1, s + 2 and s + 3.
    constexpr std::size_t kFirstWindow = 5 - 3;
    constexpr std::size_t kLastWindow = 99 - 1;
    std::vector<WindowValues> windows(kLastWindow - kFirstWindow + 1);
    for (std::size_t s = kFirstWindow; s <= kLastWindow; ++s)
        window_values(c, fixed, s, gain, windows[s - kFirstWindow]);

    std::size_t k = 0;  // data symbol index
    for (const std::size_t run : kDataRuns) {
        for (std::size_t m = run; m < run + kDataRunSymbols; ++m, ++k) {
            std::array<double, 4> single{};
            for (std::size_t v = 0; v < 4; ++v) single[v] = ln_i0(gain * magnitude(c[m][kGray[v]]));
            const double top = *std::max_element(single.begin(), single.end());
            for (double& v : single) v = std::exp(v - top);
            bits_from_values(single, &sets.single[2 * k]);
            for (std::size_t position = 1; position <= 3; ++position) {
                const WindowValues& w = windows[m - position - kFirstWindow];
                bits_from_values(w[position], &sets.windowed[position - 1][2 * k]);
            }
        }
    }
    return sets;
}

SoftBits coherent_bits(const ToneCorrelations& c, const Levels& levels, const SoftBits& guide) {
    // Each symbol's expected signal correlation: its prescribed tone, or the
    // guide's tones weighted by their probabilities.
    std::array<std::complex<double>, kSymbols> y{};
    for (const SyncBlock& block : kSyncBlocks) {
        for (std::size_t k = 0; k < 4; ++k)
            y[block.first_symbol + k] = c[block.first_symbol + k][block.tones[k]];
    }
    std::size_t k = 0;
    for (const std::size_t run : kDataRuns) {
        for (std::size_t m = run; m < run + kDataRunSymbols; ++m, ++k) {
            const double high = 1.0 / (1.0 + std::exp(-static_cast<double>(guide[2 * k])));
            const double low = 1.0 / (1.0 + std::exp(-static_cast<double>(guide[2 * k + 1])));
            for (std::size_t v = 0; v < 4; ++v) {
                const double p = ((v & 2) ? high : 1.0 - high) * ((v & 1) ? low : 1.0 - low);
                y[m] += p * c[m][kGray[v]];
            }
        }
    }
    // The phase line a + w (m + 1/2) that gathers the most of them: the fine
    // search leaves up to half a hertz, a quarter turn between blocks, and
    // two blocks alone are not enough to unwrap that.
    double best = -1.0;
    double omega = 0.0;
    std::complex<double> gathered{};
    for (int i = -kPhaseSlopeHalfCount; i <= kPhaseSlopeHalfCount; ++i) {
        const double w = kPhaseSlopeStep * i;
        const std::complex<double> step = std::polar(1.0, -w);
        std::complex<double> turn = std::polar(1.0, -0.5 * w);
        std::complex<double> sum{};
        for (std::size_t m = 0; m < kSymbols; ++m, turn *= step) sum += y[m] * turn;
        if (std::norm(sum) > best) best = std::norm(sum), omega = w, gathered = sum;
    }
    const double phase = std::arg(gathered);
    // The likelihood of tone j is exp(2 A Re(c e^-i phase) / N).
    const double gain = 2.0 * std::sqrt(levels.q / levels.noise);
    SoftBits out{};
    k = 0;
    for (const std::size_t run : kDataRuns) {
        for (std::size_t m = run; m < run + kDataRunSymbols; ++m, ++k) {
            const std::complex<double> turn =
                std::polar(1.0, -(phase + omega * (static_cast<double>(m) + 0.5)));
            std::array<double, 4> v{};
            for (std::size_t j = 0; j < 4; ++j) v[j] = gain * (c[m][kGray[j]] * turn).real();
            const double top = *std::max_element(v.begin(), v.end());
            for (double& x : v) x = std::exp(x - top);
            bits_from_values(v, &out[2 * k]);
        }
    }
    return out;
}

}  // namespace qv::ft4
