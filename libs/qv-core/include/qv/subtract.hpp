#pragma once
// Removal of decoded signals from the decoder's audio, so that weaker
// signals underneath them can be found in later passes.
//
// The model: a signal of equal-length symbols whose ideal phase track is
// known; its complex amplitude is measured symbol by symbol, and magnitude
// and phase glide linearly from one symbol centre to the next. The model is
// removed only when that lowers the energy over the signal's span. FT8 uses
// it through subtract_ft8 / apply_ft8_subtraction; FT4 (qv/ft4.hpp) through
// the shared symbol-model calls at the end of this header.
#include "qv/executor.hpp"
#include "qv/tones.hpp"

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qv {

// 79 symbols of 1920 samples at 12000 Hz.
inline constexpr std::size_t kFt8SpanSamples = kFt8Symbols * kFt8SymbolSamples;

// Where a fit's loops over samples (and over trial shifts) run: cut into up
// to `parts` ranges on `executor`. The results are those of one thread, for
// every count.
struct SampleSplit {
    Executor* executor = nullptr;
    std::size_t parts = 1;
};

// A decoded FT8 signal fitted against the received samples.
struct SignalFit {
    // Phase track at freq_hz, one per sample of the span (kFt8SpanSamples).
    std::vector<double> phases;
    // Complex amplitude of each symbol.
    std::array<std::complex<double>, 79> amplitudes{};
    double freq_hz = 0.0;
    // Buffer index of the first sample of symbol 0; may lie outside the buffer.
    std::int64_t start = 0;
    // Samples of the raised-cosine ramps that shape the model at the frame's
    // start and end, as most transmitters shape theirs; 0 for none.
    std::size_t edge_ramp = 0;
};

// Fits the FT8 signal with these tones near (start, freq_hz): refines start
// and frequency, measures each symbol's amplitude, and gives the model edge
// ramps when they take more of the signal out. Leaves the buffer alone.
SignalFit subtract_ft8(std::span<const float> buffer, std::int64_t start, double freq_hz,
                       std::span<const std::uint8_t, 79> tones, const SampleSplit& split = {});

// Subtracts the fitted model when that lowers the energy over the signal's
// span; returns whether it subtracted.
bool apply_ft8_subtraction(std::span<float> buffer, const SignalFit& fit, const SampleSplit& split = {});

// Measures the fit's amplitudes again where it stands (start and frequency
// kept), as when a neighbour's model has been added back or taken out since.
void remeasure_ft8_amplitudes(std::span<const float> buffer, SignalFit& fit, const SampleSplit& split = {});

// Adds a subtracted model back to the buffer.
void restore_ft8_subtraction(std::span<float> buffer, const SignalFit& fit, const SampleSplit& split = {});

// FT8 symbol amplitudes: a_s = (1/960) * sum over symbol s of
// x[start + i] * reference[i]; samples outside the buffer are skipped.
// reference holds kFt8SpanSamples values.
std::array<std::complex<double>, 79> symbol_amplitudes(std::span<const float> buffer, std::int64_t start,
                                                       std::span<const std::complex<double>> reference);

// Angles of the values, made continuous from one to the next.
std::vector<double> unwrap_phases(std::span<const std::complex<double>> values);

// ---------------------------------------------------------------------------
// Shared symbol model (any symbol length)

// (cos phase, -sin phase) for every phase.
std::vector<std::complex<double>> conjugate_reference(std::span<const double> phases,
                                                      const SampleSplit& split = {});

// out[s] = (2 / symbol_samples) * sum over symbol s of x[start + i] * reference[i],
// in f64, skipping samples outside the buffer. For a received component
// A cos(phase + theta) this is about A e^(j theta). out.size() symbols.
void measure_symbol_amplitudes(std::span<const float> buffer, std::int64_t start,
                               std::span<const std::complex<double>> reference, std::size_t symbol_samples,
                               std::span<std::complex<double>> out);

// Model values of span samples first, first + 1, ... (out.size() of them): at
// sample i, cos(interpolated angle + phases[i]) times the interpolated
// magnitude, interpolating linearly between symbol centres (held flat before
// the first centre and after the last). magnitudes and angles (unwrapped)
// hold one value per symbol, at least two symbols.
void subtraction_model(std::span<const double> phases, std::span<const double> magnitudes,
                       std::span<const double> angles, std::size_t symbol_samples, std::size_t first,
                       std::span<double> out);

// The factor of span sample i (of span_samples) under raised-cosine ramps of
// `ramp` samples at the span's start and end; 1 everywhere for ramp 0.
double edge_taper(std::size_t i, std::size_t span_samples, std::size_t ramp);

// Subtracts the model of these amplitudes (one per symbol) along the phase
// track, tapered by edge ramps of `edge_ramp` samples, from the span at
// start, when that lowers the energy over the span's samples inside the
// buffer; returns whether it subtracted.
bool subtract_symbol_model(std::span<float> buffer, std::int64_t start, std::span<const double> phases,
                           std::span<const std::complex<double>> amplitudes, std::size_t symbol_samples,
                           const SampleSplit& split = {}, std::size_t edge_ramp = 0);

}  // namespace qv
