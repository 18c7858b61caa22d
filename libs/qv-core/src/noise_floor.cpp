/*
 * Estimates the noise floor of a block of samples as a smooth curve over frequency. The
 * constructor averages windowed FFT power over the band, takes one low-ranked bin from each
 * stretch of it, and fits a polynomial in dB through those points. tone_noise_at then evaluates
 * that curve and converts it back to linear power. Input that is too short, or points that do not
 * fix a polynomial, leave the curve unset, and queries then return no value. FFT plans are shared
 * between calls behind a mutex.
 */
#include "qv/noise_floor.hpp"

#include "qv/fftw_plans.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <vector>

namespace qv {

namespace {

constexpr double kRate = 12000.0;
// The band the floor is read over: the decoder's default search band with
// the signals' width above it.
constexpr double kFirstHz = 150.0;
constexpr double kEndHz = 3500.0;
constexpr std::size_t kStretches = 20;  // about 170 Hz each
// A stretch's floor is its quiet bins, the twentieth of its bins of least
// power: on a busy band most bins hold some signal all slot long.
constexpr double kQuietFraction = 0.05;
constexpr std::size_t kMinFrames = 8;

// Memory from fftwf_malloc has to go back through fftwf_free, not delete[].
struct FftwfFree {
    void operator()(void* p) const { fftwf_free(p); }
};

// Elements start uninitialised. The FFTW allocator gives each array the alignment that a plan made
// on other arrays relies on.
template <class T>
std::unique_ptr<T[], FftwfFree> fftwf_array(std::size_t n) {
    auto* p = static_cast<T*>(fftwf_malloc(sizeof(T) * n));
    if (p == nullptr) throw std::bad_alloc();
    return std::unique_ptr<T[], FftwfFree>(p);
}

// Planned once per process and frame length, executed on fresh arrays.
const FftwfPlan& frame_plan(std::size_t frame) {
    static std::mutex plans_mutex;
    static std::map<std::size_t, FftwfPlan> plans;
    // Held through lookup and planning, so two threads cannot plan the same length twice. The
    // returned reference outlives the lock because map nodes stay put when others are inserted.
    std::lock_guard plans_lock(plans_mutex);
    auto it = plans.find(frame);
    if (it == plans.end()) {
        // FFTW's planner is not thread-safe, though executing a plan is. The lock order is this
        // function's mutex first, then the planner's.
        std::lock_guard lock(fftw_planner_mutex());
        auto in = fftwf_array<float>(frame);
        auto out = fftwf_array<fftwf_complex>(frame / 2 + 1);
        it = plans
                 .emplace(frame, FftwfPlan(fftwf_plan_dft_r2c_1d(static_cast<int>(frame), in.get(), out.get(),
                                                                 FFTW_ESTIMATE)))
                 .first;
    }
    return it->second;
}

// Time-averaged power of bins `first` to `end` over Hann-windowed frames half
// a frame apart, on the scale of a rectangular tone correlation over one
// frame.
std::vector<double> mean_spectrum(std::span<const float> samples, std::size_t frame, std::size_t first,
                                  std::size_t end) {
    std::vector<float> window(frame);
    double window_power = 0.0;
    for (std::size_t i = 0; i < frame; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / frame);
        window[i] = static_cast<float>(w);
        window_power += w * w;
    }
    // A Hann window's squares sum to 3/8 of the frame, so the scale is about 8/3, which restores
    // the noise power an unwindowed frame would give.
    const double scale = static_cast<double>(frame) / window_power;
    const std::size_t hop = frame / 2;
    // Needs samples.size() >= frame and frame >= 2, or the subtraction wraps or hop is zero; the
    // constructor checks both. Samples after the last whole frame are not read.
    const std::size_t frames = (samples.size() - frame) / hop + 1;
    auto in = fftwf_array<float>(frame);
    auto out = fftwf_array<fftwf_complex>(frame / 2 + 1);
    std::vector<double> power(end - first, 0.0);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t i = 0; i < frame; ++i) in[i] = samples[f * hop + i] * window[i];
        fftwf_execute_dft_r2c(frame_plan(frame).get(), in.get(), out.get());
        for (std::size_t b = first; b < end; ++b) {
            const double re = out[b][0], im = out[b][1];
            power[b - first] += re * re + im * im;
        }
    }
    for (double& p : power) p *= scale / static_cast<double>(frames);
    return power;
}

// Maps 150 Hz to -1, 1825 Hz to 0 and 3500 Hz to 1. Clamping holds the curve at its edge value
// outside the band, where a polynomial would run away.
double band_position(double hz) {
    const double middle = (kFirstHz + kEndHz) / 2.0;
    const double half = (kEndHz - kFirstHz) / 2.0;
    return std::fmax(-1.0, std::fmin(1.0, (hz - middle) / half));
}

// Least-squares polynomial through (x, y); none when the points do not fix it.
template <std::size_t N>
double value_db(const std::array<double, N>& c, double x) {
    double db = 0.0;
    // Horner's scheme from the highest power down; c[0] is the constant term.
    for (std::size_t i = N; i-- > 0;) db = db * x + c[i];
    return db;
}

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
        // Written negated so that a NaN pivot is rejected too.
        if (!(std::abs(m[pivot][c]) > 1e-9)) return std::nullopt;
        std::swap(m[c], m[pivot]);
        // Clears the column above the pivot as well as below, so no back substitution is needed
        // and each coefficient is one division.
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

NoiseFloor::NoiseFloor(std::span<const float> samples, std::size_t frame) {
    // Four frame lengths at least, which for an even frame gives seven half-overlapped frames.
    if (frame < 2 || samples.size() < frame * kMinFrames / 2) return;
    const double bin_hz = kRate / static_cast<double>(frame);
    const auto first_bin = static_cast<std::size_t>(std::ceil(kFirstHz / bin_hz));
    const std::size_t end_bin = std::min(static_cast<std::size_t>(kEndHz / bin_hz), frame / 2);
    // Leaves at least 21 bins, so no stretch is empty by division and end_bin - first_bin cannot
    // wrap.
    if (end_bin <= first_bin + kStretches) return;
    const std::vector<double> power = mean_spectrum(samples, frame, first_bin, end_bin);
    std::vector<double> x, y, stretch;
    const std::size_t width = end_bin - first_bin;
    for (std::size_t s = 0; s < kStretches; ++s) {
        // Multiplying before dividing spreads the remainder: with a frame of 1920, bins 24 to 560
        // give a width of 536 and stretches of 26 or 27 bins.
        const std::size_t begin = s * width / kStretches, end = (s + 1) * width / kStretches;
        stretch.clear();
        for (std::size_t b = begin; b < end; ++b)
            if (power[b] > 0.0 && std::isfinite(power[b])) stretch.push_back(power[b]);
        if (stretch.empty()) continue;
        // Truncation keeps the index below the size: 26 bins give 1, the second smallest, and
        // fewer than 20 give 0, the minimum.
        const auto at = stretch.begin() +
                        static_cast<std::ptrdiff_t>(static_cast<double>(stretch.size()) * kQuietFraction);
        std::nth_element(stretch.begin(), at, stretch.end());
        x.push_back(band_position(
            bin_hz * (static_cast<double>(first_bin) + static_cast<double>(begin + end - 1) / 2.0)));
        y.push_back(10.0 * std::log10(*at));
    }
    // A polynomial of degree kDegree needs at least kDegree + 1 points.
    if (x.size() > kDegree) curve_ = fit_polynomial<kDegree + 1>(x, y);
}

std::optional<double> NoiseFloor::tone_noise_at(double hz) const {
    if (!curve_) return std::nullopt;
    return std::pow(10.0, value_db(*curve_, band_position(hz)) / 10.0);
}

}  // namespace qv
