#pragma once
// Audio from the sound card can hold anything: NaN and infinities count as silence.
#include <cmath>
#include <span>
#include <vector>

namespace wyr::link {

inline std::vector<double> finite_samples(std::span<const float> samples) {
    std::vector<double> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = std::isfinite(samples[i]) ? samples[i] : 0.0;
    return out;
}

}  // namespace wyr::link
