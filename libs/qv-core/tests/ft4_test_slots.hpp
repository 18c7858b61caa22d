#pragma once
// Synthetic FT4 slots for the FT4 tests: signals placed by dt and frequency
// over seeded unit-variance white noise, each at its SNR in 2500 Hz.
#include "qv/encode.hpp"
#include "qv/ft4.hpp"
#include "qv/message.hpp"
#include "qv/synth.hpp"

#include <cmath>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::ft4_testing {

struct Ft4Signal {
    std::string text;
    double freq_hz;
    double dt_s;
    double snr_db;
};

inline Ft4Tones tones_of(const std::string& text) {
    const PackResult<Payload77> packed = pack77(text);
    if (!packed) throw std::invalid_argument("test message does not pack: " + text);
    return encode_ft4(*packed);
}

// Peak amplitude of a sine with this SNR against unit-variance noise at
// 12000 Hz, 2500/6000 of whose power lies in 2500 Hz.
inline double amplitude_for_snr(double snr_db) {
    return std::sqrt(2.0 * std::pow(10.0, snr_db / 10.0) * 2500.0 / 6000.0);
}

inline void add_signal(std::vector<float>& slot, const Ft4Signal& signal) {
    const std::vector<float> wave =
        synth_ft4(tones_of(signal.text), signal.freq_hz, static_cast<float>(amplitude_for_snr(signal.snr_db)),
                  signal.dt_s + 0.5, 12000);
    for (std::size_t i = 0; i < slot.size() && i < wave.size(); ++i) slot[i] += wave[i];
}

// A whole 7.5 s slot; without a noise seed the signals are clean.
inline std::vector<float> make_slot(const std::vector<Ft4Signal>& signals,
                                    std::optional<unsigned> noise_seed) {
    std::vector<float> slot(kFt4SlotSamples, 0.0f);
    if (noise_seed) {
        std::mt19937 rng(*noise_seed);
        std::normal_distribution<float> gauss(0.0f, 1.0f);
        for (float& x : slot) x = gauss(rng);
    }
    for (const Ft4Signal& s : signals) add_signal(slot, s);
    return slot;
}

}  // namespace qv::ft4_testing
