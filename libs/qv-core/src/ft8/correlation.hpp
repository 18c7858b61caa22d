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

// The spacing of the starts costas_grid_scores takes.
inline constexpr std::size_t kGridStep = 80;

// costas_score of up to seven starts `first` + i kGridStep, at a fraction of
// the cost: each symbol's correlation is the sum of its kGridStep-sample
// blocks turned to their place in it, and neighbouring starts share all of
// their blocks but one.
void costas_grid_scores(std::span<const float> buffer, std::int64_t first, std::size_t count,
                        const ToneRefs& refs, double* out);

}  // namespace qv
