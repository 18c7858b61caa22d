#pragma once
// The 9.6 s sixteen-tone beacon of call set-up: 12 sync tones, 72 Gray-coded data tones
// carrying the BCN codeword, 12 sync tones; and the detector that finds and decodes beacons in
// a block of received audio without knowing their timing.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wyr/link/messages.hpp"

namespace wyr::link {

inline constexpr std::size_t kBeaconSamples = 115200;
inline constexpr std::size_t kBeaconSymbolSamples = 1200;
inline constexpr std::size_t kMinBeaconBlock = 57600;
inline constexpr double kToneSpacingHz = 10.0;

struct BeaconSync {
    std::array<std::uint8_t, 12> a;
    std::array<std::uint8_t, 12> b;
};
// Air format: the tones of the first and last twelve symbols.
inline constexpr BeaconSync kBeaconSync = {{15, 7, 0, 13, 13, 12, 6, 6, 9, 15, 3, 0},
                                           {12, 1, 8, 10, 10, 6, 8, 0, 8, 3, 0, 14}};

struct BeaconDetection {
    BeaconMsg message;
    double freq_hz = 0.0;          // tone 0 as measured
    std::uint64_t start_sample = 0;  // first sample of the first symbol, never before the block
    double snr_db = 0.0;
};

// The 96 tone numbers, or nothing when the message does not encode.
std::optional<std::array<std::uint8_t, 96>> beacon_tones(const BeaconMsg& message);
// 115200 samples with tone 0 at f0, or nothing when the message does not encode.
std::optional<std::vector<float>> modulate_beacon(const BeaconMsg& message, double f0);
// Beacons whose first symbol starts between search_start and search_end, at most
// max_candidates decoded, in the order their candidates were accepted.
std::vector<BeaconDetection> detect_beacons(std::span<const float> samples, std::size_t search_start,
                                            std::size_t search_end, std::size_t max_candidates);

}  // namespace wyr::link
