#pragma once
// FT4 candidates brought down to baseband: one FFT of the whole slot per
// pass, then, per candidate, the few hundred bins around its four tones
// turned back into a complex signal at a ninth of the sample rate, where the
// fine search in time and frequency and the symbol correlations are cheap.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "qv/fftw_plans.hpp"

namespace qv::ft4 {

inline constexpr std::size_t kDecimation = 9;
inline constexpr double kBasebandRate = 12000.0 / kDecimation;
// 64 samples per symbol: tone j of the baseband completes j cycles a symbol.
inline constexpr std::size_t kSymbolLength = 576 / kDecimation;

class Baseband {
public:
    // Spectrum of the whole buffer; call again whenever the audio changes.
    void load(std::span<const float> samples);

    // The signal whose tone 0 lies near `freq_hz`, shifted so that this tone
    // sits at `base_hz()` Hz above 0; sample n is audio sample n x 9.
    void extract(double freq_hz, std::vector<std::complex<double>>& out);
    // The audio frequency that the last extraction moved to 0 Hz.
    double base_hz() const { return base_hz_; }
    // The share of the baseband's spectrum that the last extraction passed
    // (weights squared): white noise of the audio leaves that share of its
    // power per baseband sample, at the level of the passband.
    double passband_share() const { return passband_share_; }

private:
    struct FftwFree {
        void operator()(void* p) const { fftw_free(p); }
    };
    std::size_t size_ = 0;  // audio FFT length, a multiple of 9 x 256
    std::unique_ptr<double[], FftwFree> audio_;
    std::unique_ptr<fftw_complex[], FftwFree> spectrum_;
    std::unique_ptr<fftw_complex[], FftwFree> narrow_;
    FftwPlan forward_;
    FftwPlan inverse_;
    double base_hz_ = 0.0;
    double passband_share_ = 1.0;
};

}  // namespace qv::ft4
