#pragma once
// Conversion of any input rate to the modem's 12 kHz, and the waterfall rows
// made from the 12 kHz stream.
#include "qv/fftw_plans.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qv {

// Streaming converter of one mono stream to 12000 Hz: Blackman-windowed sinc
// low-pass, linear interpolation between filter outputs. A 12000 Hz stream is
// passed through unchanged. Owned by one stream; not shared between threads.
class Resampler {
public:
    // Throws std::invalid_argument when input_rate is outside
    // kMinSampleRate..kMaxSampleRate (qv/synth.hpp).
    explicit Resampler(std::uint32_t input_rate);

    // Feed the next block of the stream (any length); returns the 12 kHz
    // samples that became computable. Nothing is flushed at the end: the last
    // half filter length of input is only ever used as context.
    std::vector<float> process(std::span<const float> block);

    std::size_t half_len() const { return half_len_; }
    const std::vector<float>& taps() const { return taps_; }
    double ratio() const { return ratio_; }

private:
    float fir_at(std::uint64_t position) const;

    std::vector<float> taps_;
    std::vector<float> pending_;
    double ratio_ = 1.0;
    std::size_t half_len_ = 0;
    // Stream index of pending_[0].
    std::uint64_t base_index_ = 0;
    std::uint64_t produced_ = 0;
};

inline constexpr std::size_t kWaterfallFftSize = 2048;
inline constexpr std::size_t kWaterfallBins = 683;
// Most samples consumed per row: five rows per second at 12 kHz.
inline constexpr std::size_t kWaterfallHop = 2400;

// Levels of FFT bins 0..682 (0 to just under 4 kHz, 5.859375 Hz apart):
// -120 dB maps to 0, -20 dB to 255.
using WaterfallRow = std::array<std::uint8_t, kWaterfallBins>;

// Turns the 12 kHz stream into waterfall rows (Hann-windowed 2048-point FFT,
// planned once). Owned by one stream; not shared between threads.
class WaterfallFft {
public:
    WaterfallFft();

    // Feed 12 kHz samples; returns the rows completed by this block, oldest first.
    std::vector<WaterfallRow> push(std::span<const float> block);

private:
    std::vector<float> window_;
    std::vector<float> pending_;
    float norm_ = 1.0f;
    struct FftwfFree {
        void operator()(fftwf_complex* p) const { fftwf_free(p); }
    };
    // FFTW-aligned in-place buffer of kWaterfallFftSize complex values.
    std::unique_ptr<fftwf_complex[], FftwfFree> buffer_;
    FftwfPlan plan_;
};

}  // namespace qv
