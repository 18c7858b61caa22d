#pragma once
// One FT4 candidate at baseband: where its frame lies in time and frequency,
// found by correlating with the four synchronisation blocks, and the
// correlation of each of its symbols with each of its four tones.
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ft4/baseband.hpp"
#include "ft4/layout.hpp"

namespace qv::ft4 {

// c[m][j]: symbol m against tone j, every symbol's phase referred to the
// frame's start, so that the correlations of consecutive symbols add up
// coherently.
using ToneCorrelations = std::array<std::array<std::complex<double>, 4>, kSymbols>;

struct FramePlace {
    double df_hz = 0.0;      // tone 0 above the baseband's 0 Hz
    std::int64_t start = 0;  // baseband sample of symbol 0's first sample
    double sync = 0.0;       // summed power of the four blocks' correlations
};

// Frequency offsets df + i x df_step (|i| <= df_half_count) by starts
// start + k x time_step (|k| <= time_half_count).
struct SearchGrid {
    double df_step;
    int df_half_count;
    std::int64_t time_step;
    int time_half_count;
};

class Frame {
public:
    // Takes the baseband signal of one candidate and the share of the
    // spectrum its filter passed (as Baseband gives them).
    void assign(std::span<const std::complex<double>> baseband, double passband_share);

    // The place of greatest sync on the grid around df_hz and start.
    FramePlace search(double df_hz, std::int64_t start, const SearchGrid& grid);
    // A place's sync over what noise alone gives on average, about 1 for noise.
    double relative_sync(const FramePlace& place) const;

    void correlate(const FramePlace& place, ToneCorrelations& out);

private:
    // `length` samples of the signal from `start`, turned by -df_hz, phase 0
    // at `start`, stored from index `into` on.
    void derotate(double df_hz, std::int64_t start, std::size_t length, std::size_t into);
    std::complex<double> symbol_tone(std::size_t offset, std::size_t symbol, std::size_t tone) const;

    // The baseband with kPad zeros on either side, so that frames reaching
    // past the buffer read silence.
    std::vector<std::complex<double>> padded_;
    std::vector<double> turned_re_;
    std::vector<double> turned_im_;
    // The power per sample of the passband's noise, as if it filled the spectrum.
    double sample_power_ = 0.0;
    // Scratch of the search: block sums and summed power per start offset.
    std::vector<double> block_re_;
    std::vector<double> block_im_;
    std::vector<double> power_;
};

}  // namespace qv::ft4
