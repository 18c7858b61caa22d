#pragma once
// The Costas scores of a frame, several starts side by side, over the tone
// correlation of qv/tone_correlation.hpp.
#include "qv/subtract.hpp"
#include "qv/synth.hpp"
#include "qv/tone_correlation.hpp"

#include <cstdint>
#include <span>

namespace qv {

// Total power of the 21 Costas symbols of a frame starting at `start`.
double costas_score(std::span<const float> buffer, std::int64_t start, const ToneRefs& refs);

// costas_score of up to seven starts at one frequency.
void costas_scores(std::span<const float> buffer, std::span<const std::int64_t> starts, const ToneRefs& refs,
                   double* out);

}  // namespace qv
