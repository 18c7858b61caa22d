#pragma once
// A model of a busy FT8 band, for judging recall on slots no decoder was
// tuned on: overlapping signals with the spread of levels, time offsets and
// spacings of real bands (pairs within 2 Hz and 0.1 s among them), some
// through a fading path (0.1-1 Hz Doppler spread) or drifting, strong pairs
// 20 dB over the rest, nonstandard and hashed calls, and clicks and key-up
// transients in the noise.
#include <cstdint>
#include <string>
#include <vector>

namespace qv::bench {

enum class BandRole { Plain, NearPair, StrongPair, Faded, Drifting, Nonstandard };

struct BandSignal {
    std::string text;      // as sent; a hashed call reads "<CALL>"
    double freq_hz = 0.0;  // tone 0
    double dt_s = 0.0;
    double snr_db = 0.0;  // in 2500 Hz against the slot's unit-variance noise
    BandRole role = BandRole::Plain;
    double fading_hz = 0.0;  // Doppler spread, 0 for a steady path
    double drift_hz = 0.0;   // frequency change over the slot
    double phase_rad = 0.0;  // carrier phase at the first sample
};

struct BandSlot {
    std::vector<BandSignal> signals;
    std::vector<float> samples;  // 15 s at 12 kHz
};

// One slot of `count` signals, everything drawn from `seed`.
BandSlot band_slot(std::size_t count, std::uint64_t seed);

// The slot of `signals` over unit-variance noise from `seed`, with the
// channel each signal names.
std::vector<float> render_band(const std::vector<BandSignal>& signals, std::uint64_t seed, bool clicks);

const char* role_name(BandRole role);

}  // namespace qv::bench
