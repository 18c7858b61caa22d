#pragma once
// The noise floor of a slot across frequency, for the SNR of its decodes.
//
// A signal's own unused tones are a poor noise reference: they carry its
// leakage and its neighbours. The floor here comes from the whole slot: the
// time-averaged spectrum, and in each of 20 stretches of the band the lower
// half of its bins (so that signals do not count), fitted by a smooth curve
// in dB across the band, which follows receiver filters and band-wide AGC.
#include <array>
#include <optional>
#include <span>

namespace qv {

class NoiseFloor {
public:
    // `samples`: 12 kHz audio of the slot. Audio shorter than one symbol, or
    // silent, gives a floor without a value.
    explicit NoiseFloor(std::span<const float> samples);

    // Mean noise power of one tone correlation over a symbol (1920 samples,
    // the scale of SymbolSpectra) at the middle of the signal whose tone 0 is
    // at freq_hz; none when the slot gave no floor.
    std::optional<double> tone_noise(double freq_hz) const;

private:
    static constexpr std::size_t kDegree = 5;
    // The curve's coefficients (dB; constant term first) over the band mapped
    // onto [-1, 1].
    std::optional<std::array<double, kDegree + 1>> curve_;
};

}  // namespace qv
