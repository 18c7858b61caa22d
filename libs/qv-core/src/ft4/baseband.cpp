/*
 * Transforms a buffer of audio once, then cuts narrow signals out of that one spectrum. load()
 * must run before extract(), which copies the bins around a frequency into a spectrum a ninth as
 * long, that frequency at bin 0, and transforms it back. Each extraction overwrites the narrow
 * buffer, base frequency and passband share of the one before.
 */
#include "ft4/baseband.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv::ft4 {
namespace {

constexpr double kRate = 12000.0;
constexpr double kToneSpacingHz = kRate / 576.0;
// Kept: from 1.5 tone spacings below tone 0 to 1.5 above tone 3, the last
// half spacing on each side tapered, so that the GFSK sidebands stay in and
// the neighbours of a crowded band mostly out.
constexpr double kBelowHz = 1.5 * kToneSpacingHz;
constexpr double kAboveHz = 4.5 * kToneSpacingHz;
constexpr double kTaperHz = 0.5 * kToneSpacingHz;
constexpr std::size_t kSizeStep = kDecimation * 256;

}  // namespace

void Baseband::load(std::span<const float> samples) {
    // Rounding up to a multiple of 2304 makes the length divisible by 9 and a tone spacing a whole
    // number of bins: 90000 samples give 40 x 2304 = 92160. Empty input still gets 2304.
    const std::size_t size =
        std::max<std::size_t>(1, (samples.size() + kSizeStep - 1) / kSizeStep) * kSizeStep;
    if (size != size_) {
        size_ = size;
        audio_.reset(fftw_alloc_real(size_));
        spectrum_.reset(fftw_alloc_complex(size_ / 2 + 1));
        narrow_.reset(fftw_alloc_complex(size_ / kDecimation));
        // FFTW's planner is not thread-safe, though fftw_execute is.
        std::lock_guard lock(fftw_planner_mutex());
        forward_ = FftwPlan(
            fftw_plan_dft_r2c_1d(static_cast<int>(size_), audio_.get(), spectrum_.get(), FFTW_ESTIMATE));
        inverse_ = FftwPlan(fftw_plan_dft_1d(static_cast<int>(size_ / kDecimation), narrow_.get(),
                                             narrow_.get(), FFTW_BACKWARD, FFTW_ESTIMATE));
    }
    std::copy(samples.begin(), samples.end(), audio_.get());
    std::fill(audio_.get() + samples.size(), audio_.get() + size_, 0.0);
    fftw_execute(forward_.get());
}

void Baseband::extract(double freq_hz, std::vector<std::complex<double>>& out) {
    const std::size_t narrow = size_ / kDecimation;
    const double bin_hz = kRate / static_cast<double>(size_);
    const auto centre = static_cast<std::int64_t>(std::lround(freq_hz / bin_hz));
    base_hz_ = static_cast<double>(centre) * bin_hz;
    // The inverse transform runs in place, so the last candidate's output is still here.
    std::fill_n(&narrow_[0][0], 2 * narrow, 0.0);
    const auto below = static_cast<std::int64_t>(kBelowHz / bin_hz);
    const auto above = static_cast<std::int64_t>(kAboveHz / bin_hz);
    const double taper_bins = kTaperHz / bin_hz;
    const auto last_bin = static_cast<std::int64_t>(size_ / 2);
    // Scaled so that a baseband sample has the variance of an audio sample.
    const double scale = 1.0 / static_cast<double>(size_);
    double weights = 0.0;
    for (std::int64_t offset = -below; offset <= above; ++offset) {
        const std::int64_t bin = centre + offset;
        if (bin < 0 || bin > last_bin) continue;
        const double from_edge = static_cast<double>(std::min(offset + below, above - offset));
        const double weight =
            from_edge >= taper_bins ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * from_edge / taper_bins);
        weights += weight * weight;
        // Negative frequencies sit at the top of the FFT's input: offset -3 goes to narrow - 3.
        const auto at =
            static_cast<std::size_t>(offset < 0 ? offset + static_cast<std::int64_t>(narrow) : offset);
        narrow_[at][0] = spectrum_[bin][0] * weight * scale;
        narrow_[at][1] = spectrum_[bin][1] * weight * scale;
    }
    // The floor of 1 keeps the share above zero even if every bin was skipped, because
    // Frame::assign divides by it.
    passband_share_ = std::max(weights, 1.0) / static_cast<double>(narrow);
    fftw_execute(inverse_.get());
    out.resize(narrow);
    for (std::size_t n = 0; n < narrow; ++n) out[n] = {narrow_[n][0], narrow_[n][1]};
}

}  // namespace qv::ft4
