#include "qv/noise_floor.hpp"

#include "qv/fftw_plans.hpp"
#include "qv/tones.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <vector>

namespace qv {

namespace {

// One FT8 symbol: bins of 6.25 Hz, the tone spacing.
constexpr std::size_t kFrame = kFt8SymbolSamples;
constexpr std::size_t kHop = kFrame / 2;
constexpr double kBinHz = 12000.0 / static_cast<double>(kFrame);
// The band the curve is fitted over (the decoder's default search band),
// in bins, and the number of stretches it is cut into.
constexpr std::size_t kFirstBin = 24;   // 150 Hz
constexpr std::size_t kEndBin = 560;    // 3500 Hz
constexpr std::size_t kStretches = 20;  // about 170 Hz each

struct FftwfFree {
    void operator()(void* p) const { fftwf_free(p); }
};

template <class T>
std::unique_ptr<T[], FftwfFree> fftwf_array(std::size_t n) {
    auto* p = static_cast<T*>(fftwf_malloc(sizeof(T) * n));
    if (p == nullptr) throw std::bad_alloc();
    return std::unique_ptr<T[], FftwfFree>(p);
}

// Planned once per process, executed on fresh arrays.
const FftwfPlan& frame_plan() {
    static const FftwfPlan plan = [] {
        std::lock_guard lock(fftw_planner_mutex());
        auto in = fftwf_array<float>(kFrame);
        auto out = fftwf_array<fftwf_complex>(kFrame / 2 + 1);
        return FftwfPlan(fftwf_plan_dft_r2c_1d(static_cast<int>(kFrame), in.get(), out.get(), FFTW_ESTIMATE));
    }();
    return plan;
}

// Time-averaged power of the band's bins over Hann-windowed frames, on the
// scale of a rectangular tone correlation over one symbol.
std::vector<double> mean_band_spectrum(std::span<const float> samples) {
    std::vector<float> window(kFrame);
    double window_power = 0.0;
    for (std::size_t i = 0; i < kFrame; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kFrame);
        window[i] = static_cast<float>(w);
        window_power += w * w;
    }
    const double scale = static_cast<double>(kFrame) / window_power;
    auto in = fftwf_array<float>(kFrame);
    auto out = fftwf_array<fftwf_complex>(kFrame / 2 + 1);
    std::vector<double> power(kEndBin - kFirstBin, 0.0);
    const std::size_t frames = (samples.size() - kFrame) / kHop + 1;
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t i = 0; i < kFrame; ++i) in[i] = samples[f * kHop + i] * window[i];
        fftwf_execute_dft_r2c(frame_plan().get(), in.get(), out.get());
        for (std::size_t b = kFirstBin; b < kEndBin; ++b) {
            const double re = out[b][0], im = out[b][1];
            power[b - kFirstBin] += re * re + im * im;
        }
    }
    for (double& p : power) p *= scale / static_cast<double>(frames);
    return power;
}

double band_position(double bin) {
    const double middle = static_cast<double>(kFirstBin + kEndBin) / 2.0;
    const double half = static_cast<double>(kEndBin - kFirstBin) / 2.0;
    return std::fmax(-1.0, std::fmin(1.0, (bin - middle) / half));
}

// Least-squares polynomial through (x, y); none when the points do not fix it.
template <std::size_t N>
std::optional<std::array<double, N>> fit_polynomial(const std::vector<double>& x,
                                                    const std::vector<double>& y) {
    // Normal equations, solved by elimination with partial pivoting.
    std::array<std::array<double, N + 1>, N> m{};
    for (std::size_t k = 0; k < x.size(); ++k) {
        std::array<double, N> powers;
        powers[0] = 1.0;
        for (std::size_t i = 1; i < N; ++i) powers[i] = powers[i - 1] * x[k];
        for (std::size_t i = 0; i < N; ++i) {
            for (std::size_t j = 0; j < N; ++j) m[i][j] += powers[i] * powers[j];
            m[i][N] += powers[i] * y[k];
        }
    }
    for (std::size_t c = 0; c < N; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < N; ++r)
            if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
        if (!(std::abs(m[pivot][c]) > 1e-9)) return std::nullopt;
        std::swap(m[c], m[pivot]);
        for (std::size_t r = 0; r < N; ++r) {
            if (r == c) continue;
            const double factor = m[r][c] / m[c][c];
            for (std::size_t k = c; k <= N; ++k) m[r][k] -= factor * m[c][k];
        }
    }
    std::array<double, N> coefficients;
    for (std::size_t i = 0; i < N; ++i) {
        coefficients[i] = m[i][N] / m[i][i];
        if (!std::isfinite(coefficients[i])) return std::nullopt;
    }
    return coefficients;
}

}  // namespace

NoiseFloor::NoiseFloor(std::span<const float> samples) {
    if (samples.size() < kFrame) return;
    const std::vector<double> power = mean_band_spectrum(samples);
    std::vector<double> x, y;
    std::vector<std::size_t> order;
    const std::size_t width = kEndBin - kFirstBin;
    for (std::size_t s = 0; s < kStretches; ++s) {
        const std::size_t begin = s * width / kStretches, end = (s + 1) * width / kStretches;
        order.clear();
        for (std::size_t b = begin; b < end; ++b)
            if (power[b] > 0.0 && std::isfinite(power[b])) order.push_back(b);
        // The quieter half of the stretch: what lies between its signals.
        const std::size_t keep = (order.size() + 1) / 2;
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                          [&](std::size_t a, std::size_t b) { return power[a] < power[b]; });
        for (std::size_t k = 0; k < keep; ++k) {
            x.push_back(band_position(static_cast<double>(kFirstBin + order[k])));
            y.push_back(10.0 * std::log10(power[order[k]]));
        }
    }
    if (x.size() > kDegree) curve_ = fit_polynomial<kDegree + 1>(x, y);
}

std::optional<double> NoiseFloor::tone_noise(double freq_hz) const {
    if (!curve_) return std::nullopt;
    // The middle of the signal's eight tones.
    const double x = band_position((freq_hz + 3.5 * kBinHz) / kBinHz);
    double db = 0.0;
    for (std::size_t i = curve_->size(); i-- > 0;) db = db * x + (*curve_)[i];
    return std::pow(10.0, db / 10.0);
}

}  // namespace qv
