#pragma once
// Seeded synthetic FT8 slots for the decoder tests.
#include "qv/decode.hpp"
#include "qv/encode.hpp"
#include "qv/message.hpp"
#include "qv/synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace qv::testing {

struct Signal {
    std::string text;
    double freq_hz;
    double dt_s;
    double snr_db;
};

// Gaussian noise of standard deviation `noise` plus each signal at its SNR in
// 2500 Hz: a sine of amplitude A has power A^2/2, and 2500/6000 of the noise
// lies in 2500 Hz.
inline std::vector<float> make_slot(const std::vector<Signal>& signals, std::uint32_t seed,
                                    float noise = 1.0f) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> gauss(0.0f, noise);
    std::vector<float> slot(kFt8SlotSamples);
    for (float& x : slot) x = gauss(rng);
    for (const Signal& s : signals) {
        const PackResult<Payload77> packed = pack77(s.text);
        EXPECT_TRUE(packed.has_value()) << s.text;
        const double amplitude = noise * std::sqrt(2.0 * std::pow(10.0, s.snr_db / 10.0) * 2500.0 / 6000.0);
        const std::vector<float> wave =
            synth_ft8(encode_ft8(*packed), s.freq_hz, static_cast<float>(amplitude), s.dt_s + 0.5, 12000);
        for (std::size_t i = 0; i < slot.size(); ++i) slot[i] += wave[i];
    }
    return slot;
}

inline const DecodeResult* find(const std::vector<DecodeResult>& results, const std::string& text) {
    const auto it = std::find_if(results.begin(), results.end(),
                                 [&](const DecodeResult& r) { return r.message == text; });
    return it == results.end() ? nullptr : &*it;
}

}  // namespace qv::testing
