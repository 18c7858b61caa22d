#pragma once
// The noise floor of a slot across frequency, for the SNR of its decodes.
//
// A signal's own unused tones are a poor noise reference: they carry its
// leakage and its neighbours. The floor here comes from the whole slot: the
// time-averaged spectrum, and in each of 20 stretches of the band its
// quietest bins (on a busy band nearly every bin holds some signal), fitted
// by a smooth curve in dB across the band, which follows receiver filters
// and band-wide AGC. The same measure serves FT8 and FT4, each on the scale
// of its own tone correlations.
#include "qv/tones.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace qv {

class NoiseFloor {
public:
    // `samples`: 12 kHz audio of the slot; `frame`: the samples of one tone
    // correlation of the mode (an FT8 or FT4 symbol). Audio shorter than a few
    // frames, or silent, gives a floor without a value.
    explicit NoiseFloor(std::span<const float> samples, std::size_t frame = kFt8SymbolSamples);

    // Mean noise power of one rectangular tone correlation over `frame`
    // samples at `hz` (the middle of a signal's tones); none when the slot
    // gave no floor.
    std::optional<double> tone_noise_at(double hz) const;

private:
    static constexpr std::size_t kDegree = 4;
    // The curve's coefficients (dB; constant term first) over the band mapped
    // onto [-1, 1].
    std::optional<std::array<double, kDegree + 1>> curve_;
};

}  // namespace qv
