#pragma once
// Sines and cosines of many doubles at once, four to a vector: the phase
// tracks of a subtraction take one per sample, and a call per sample to the
// C library cost more than the fit around it. Within a few units in the last
// place of std::sin and std::cos, and the same bits on every kernel path.
#include <span>

namespace qv::detail {

// sines[i] = sin(x[i]), cosines[i] = cos(x[i]); each output as long as x.
void sincos_many(std::span<const double> x, std::span<double> sines, std::span<double> cosines);

// cosines[i] = cos(x[i]); cosines as long as x.
void cos_many(std::span<const double> x, std::span<double> cosines);

}  // namespace qv::detail
