#pragma once
// The WAV files the receive side reads and writes: recorded slots (read for replay and
// decode_file, written by the slot recorder) and the operator's alert sounds.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wyr/result.hpp"

namespace wyr {

struct Slot12k {
    std::vector<float> samples;  // mono, 12000 Hz
    std::uint64_t slot_ms = 0;
};

// A 16-bit mono file at any rate, as 12 kHz samples, with the slot start from a name
// YYMMDD_HHMMSS(.wav) or else the corrected time rounded down to 15 s. Errors are the path,
// ": " and the reason.
Result<Slot12k> load_wav_12k(const std::string& path);

// The slot start a file name carries (its stem, trailing ".wav"s removed, as YYMMDD_HHMMSS).
std::optional<std::uint64_t> slot_ms_from_file_name(const std::string& path);

struct AlertSound {
    std::vector<float> samples;  // mono, the file's own rate
    std::uint32_t sample_rate = 0;
};
// 8-, 16- or 24-bit integer PCM, any channels (averaged), any rate.
Result<AlertSound> load_alert_wav(const std::string& path);

// The slot recording: 16-bit mono 12 kHz, 44-byte header, written through a buffer.
Result<> write_slot_wav(const std::string& path, std::span<const float> samples);

}  // namespace wyr
