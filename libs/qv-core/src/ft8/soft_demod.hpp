#pragma once
// Soft demodulation: a frame's symbol spectra, its signal and noise
// estimates, and the soft bits of the single-symbol and coherent metrics.
#include "ft8/correlation.hpp"

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qv {

// z(s, t): correlation of symbol s with tone t.
struct SymbolSpectra {
    std::array<std::array<std::complex<double>, 8>, 79> z;
    double power(std::size_t s, std::size_t t) const { return std::norm(z[s][t]); }
};

struct SignalEstimate {
    double noise = 0.0;
    double signal = 0.0;
    double amplitude = 0.0;
    double sigma2 = 0.0;
    double quality = 0.0;
};

using SoftBits = std::array<float, 174>;

// Correlates the 79 symbols of a frame starting at `start` with the eight
// references of its base frequency.
void symbol_spectra(std::span<const float> buffer, std::int64_t start, const ToneRefs& refs,
                    SymbolSpectra& out);

// None when the Costas noise estimate is not positive.
std::optional<SignalEstimate> estimate_signal(const SymbolSpectra& spectra);

// The mean tone noise from the median of the Costas symbols' unused tones: a
// tone held through the frame by another station, which inflates the mean
// of estimate_signal, leaves it alone.
double costas_median_noise(const SymbolSpectra& spectra);

// Natural log of the modified Bessel function I0, x >= 0.
double ln_i0(double x);

// Single-symbol metric; p > 0 adds the fading (erasure) term.
SoftBits soft_bits(const SymbolSpectra& spectra, double amplitude, double sigma2, float scale, double p);

// Data symbols whose best tone metric falls below the noise-only level.
std::size_t faded_symbols(const SymbolSpectra& spectra, const SignalEstimate& estimate);

struct CoherentBits {
    SoftBits plain{};
    // Present when an erasure probability p > 0 was given.
    std::optional<SoftBits> erasure;
};

// Coherent metric over groups of `coherent` symbols; none when the phase step
// cannot be measured.
std::optional<CoherentBits> coherent_soft_bits(const SymbolSpectra& spectra, const SignalEstimate& estimate,
                                               std::uint64_t coherent, bool track_drift, float scale,
                                               double p);

// Soft bits of each data symbol judged together with the frame's other
// symbols, their tones taken from the Costas array and, for the data,
// weighted by the probabilities of the soft values `guide`: the coherent
// metric over the frame, the nearer symbols and those where the signal is
// stronger weighing more, as a fading channel's gain wanders over the
// frame. The frequency's remaining offset from
// `freq_hz`, the spectra's reference, is searched first, as the phase step
// per symbol that gathers the most of those tones.
SoftBits guided_soft_bits(const SymbolSpectra& spectra, const SignalEstimate& estimate, double freq_hz,
                          const SoftBits& guide, float scale);

// The shift of the frame's start, in samples (up to 288 either way), and the
// base frequency's offset from `freq_hz`, the spectra's reference, in hertz
// (up to 1.5 either way), that line the Costas tones and the guide's data
// tones up best: the tone-dependent phase turn and the phase step per symbol
// that gather the most of them coherently.
struct GuidedAlignment {
    std::int64_t shift = 0;
    double offset_hz = 0.0;
};
GuidedAlignment guided_alignment(const SymbolSpectra& spectra, double freq_hz, const SoftBits& guide);

// The estimate taken from the 58 data symbols, each symbol's strongest tone
// standing for its signal; none when the noise is not positive.
std::optional<SignalEstimate> estimate_from_data(const SymbolSpectra& spectra,
                                                 std::span<const std::uint8_t, 79> strongest);

// The spectra with every symbol scaled by the signal's local amplitude over
// the frame's (the power about it less the noise: the eight tones' of a data
// symbol, the known tone's of a Costas symbol), so that the
// metrics taken at the frame's amplitude weigh a fading signal's symbols by
// their own.
void track_amplitude(const SymbolSpectra& spectra, const SignalEstimate& estimate, SymbolSpectra& out);

// The spectra with each tone's local background taken out: every tone of
// every symbol divided by the median power of that tone over the symbols
// around it, where that median stands above `noise`. A carrier or a
// neighbour's tone that sits in one tone bin for several symbols is damped,
// while the signal's own tones, which change from symbol to symbol, are not.
void whiten_spectra(const SymbolSpectra& spectra, double noise, SymbolSpectra& out);

// The spectra with every symbol scaled to the same noise level: each symbol
// divided by the power of its six weakest tones (the two strongest left out
// as the signal's and a neighbour's), over that power's mean through the
// frame. A band whose noise comes and goes from symbol to symbol (a
// neighbour's bursts, a lossy audio stream's quantising) gives the quiet
// symbols the weight their clean tones deserve, and the loud ones less.
void level_spectra(const SymbolSpectra& spectra, SymbolSpectra& out);

// The band's power far from a frame's tones leaks through every symbol's
// window into all eight tones nearly alike, in magnitude and in phase: where
// the frame sits in a quiet stretch (beside a receiver filter's edge, or
// where a DC offset or loud signals elsewhere stand far above the local
// noise) that shared part can bury the signal's own tone.
//
// The symbols where the shared part, the tones' mean, holds more than six
// times the power of one tone's deviation from it (on noise alone, about
// one symbol in 75).
std::size_t shared_part_symbols(const SymbolSpectra& spectra);

// The spectra with the shared part taken out of every symbol: each tone
// left as its deviation from the tones' mean or, `along_tones`, from their
// straight-line fit over the tones (a source nearer in frequency leaks
// unevenly), scaled so that noise keeps its level.
void remove_shared_part(const SymbolSpectra& spectra, bool along_tones, SymbolSpectra& out);

// Square-law soft bits: each tone's power against its own noise, the
// symbol's level (its six weakest tones) times the tone's level through the
// frame (the median of its power over the symbols' levels). The power of a
// signal whose strength swings from symbol to symbol spreads like the
// noise's, and a tone that a neighbour holds through much of the frame
// counts against its own, higher noise.
SoftBits square_law_soft_bits(const SymbolSpectra& spectra, float scale);

// Symbols [first, last] of a frame that was sent only in part: a station
// that began late or stopped early. Present when the strongest tone stands
// far above the noise through one run that reaches the frame's start or its
// end, and hardly anywhere outside it, with at least eight data symbols
// outside it.
struct SymbolSpan {
    std::size_t first = 0;
    std::size_t last = 0;
};
std::optional<SymbolSpan> partial_frame_span(const SymbolSpectra& spectra, double noise);

// Tone of largest power per symbol (ties go to the higher tone).
std::array<std::uint8_t, 79> strongest_tones(const SymbolSpectra& spectra);

// How well a hypothesised tone sequence stands out of the noise (data symbols).
double tone_quality(const SymbolSpectra& spectra, std::span<const std::uint8_t, 79> tones);

}  // namespace qv
