#pragma once
// The FT8 frame as the decoder's stages see it: Gray map, search grid, and
// the small numeric helpers they share (the Costas array is in qv/tones.hpp).
#include "qv/decode.hpp"
#include "qv/subtract.hpp"
#include "qv/synth.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace qv {

inline constexpr std::array<std::uint8_t, 8> kGray = {0, 1, 3, 2, 5, 6, 4, 7};
inline constexpr double kSampleRate = 12000.0;
inline constexpr double kBinHz = 3.125;
inline constexpr std::size_t kStepSamples = 480;
inline constexpr std::size_t kSearchFft = 3840;
inline constexpr std::size_t kMaxBaseBin = 1900;
inline constexpr std::size_t kTimeSteps = 142;
inline constexpr float kSoftClamp = 30.0f;

// Symbol index of data symbol k (0..57).
constexpr std::size_t data_symbol(std::size_t k) {
    return k < 29 ? 7 + k : 43 + (k - 29);
}

inline double dt_of_start(std::int64_t start) {
    return (static_cast<double>(start) - static_cast<double>(kFt8SlotOffset)) / kSampleRate - 0.5;
}

// Log-sum-exp; NaN values are ignored when finding the largest.
template <std::size_t N>
inline double log_sum_exp(const std::array<double, N>& values, std::size_t count) {
    double m = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < count; ++i)
        if (values[i] > m) m = values[i];
    if (count == 0 || m == -std::numeric_limits<double>::infinity()) return m;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum += std::exp(values[i] - m);
    return m + std::log(sum);
}

inline double log_sum_exp2(double a, double b) {
    return log_sum_exp(std::array<double, 2>{a, b}, 2);
}

// |z| without hypot's overflow care, which these magnitudes never need.
inline double magnitude(std::complex<double> z) {
    return std::sqrt(std::norm(z));
}

inline float clamp_soft(double value, float scale) {
    return std::clamp(static_cast<float>(value) * scale, -kSoftClamp, kSoftClamp);
}

}  // namespace qv
