#pragma once
// Correlation of FT8 symbols with the eight tones of a base frequency: the
// reference oscillators and the per-symbol sums the decoder measures a frame
// with, for the developer programs that look at a frame the same way.
#include "qv/tones.hpp"

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace qv {

// Unit phasors e^(-2 pi i k / 1920), k = 0..1919; built once per slot.
using RotationTable = std::vector<std::complex<double>>;
RotationTable make_rotation_table();

// Reference oscillators of the eight tones of one base frequency:
// tone t, sample j = e^(-2 pi i (f + 6.25 t) j / 12000), as f32 parts.
struct ToneRefs {
    std::array<std::array<float, kFt8SymbolSamples>, 8> re;
    std::array<std::array<float, kFt8SymbolSamples>, 8> im;
};

// Fills `refs` for base frequency freq_hz (no allocation).
void tone_refs(double freq_hz, const RotationTable& rotation, ToneRefs& refs);

// Sum over j of x[start + j] * ref[j] for one symbol (1920 samples); samples
// outside the buffer count as zero.
std::complex<double> tone_correlate(std::span<const float> buffer, std::int64_t start, const float* ref_re,
                                    const float* ref_im);

// All 79 x 8 tone correlations of a frame starting at `start`.
void frame_correlations(std::span<const float> buffer, std::int64_t start, const ToneRefs& refs,
                        std::array<std::array<std::complex<double>, 8>, kFt8Symbols>& out);

}  // namespace qv
