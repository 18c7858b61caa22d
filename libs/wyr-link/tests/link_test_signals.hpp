#pragma once
// Small signals the burst and beacon tests share: payloads, headers, blocks with a burst placed
// in them, a carrier offset and seeded noise.
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "wyr/link/burst_tx.hpp"
#include "wyr/link/fft.hpp"

namespace wyr::link::test {

inline std::vector<std::uint8_t> payload_bytes(std::size_t n, std::uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

inline BurstHeader header_at(std::uint8_t level) {
    BurstHeader h;
    h.session_id = 0x1234;
    h.pair_check = 0xC784;
    h.seq = 3;
    h.ack = 2;
    h.sack = 0x0101;
    h.level = level;
    h.asked = level;
    h.snr = 7;
    return h;
}

inline std::vector<float> burst_of(std::uint8_t level, const std::vector<std::uint8_t>& payload) {
    BurstHeader h = header_at(level);
    return std::get<std::vector<float>>(modulate_burst(h, payload));
}

// The signal placed at `at` in `total` samples of silence.
inline std::vector<float> placed(const std::vector<float>& signal, std::size_t at, std::size_t total) {
    std::vector<float> block(total, 0.0f);
    for (std::size_t i = 0; i < signal.size() && at + i < total; ++i) block[at + i] = signal[i];
    return block;
}

// Shifted up by hz through its analytic signal: what a receiver off frequency hears.
inline std::vector<float> shifted(const std::vector<float>& x, double hz) {
    const std::vector<double> d(x.begin(), x.end());
    const auto z = analytic_signal(d);
    std::vector<float> out(x.size());
    for (std::size_t t = 0; t < x.size(); ++t) {
        out[t] = static_cast<float>((z[t] * std::polar(1.0, 2.0 * std::numbers::pi * hz * t / 12000.0)).real());
    }
    return out;
}

inline void add_noise(std::vector<float>& x, double rms, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, rms);
    for (auto& v : x) v = static_cast<float>(v + gauss(rng));
}

}  // namespace wyr::link::test
