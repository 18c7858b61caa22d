#pragma once
// RIFF/WAVE parsing and writing on bytes in memory; reading and writing the
// files themselves (and naming them) is the caller's business.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace qv {

// Fields of the last usable "fmt " chunk before "data"; all 0 when there was none.
struct WavFormat {
    std::uint16_t format_code = 0;  // 1 integer PCM, 3 IEEE float, 0xFFFE extensible
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t bits_per_sample = 0;
};

struct WavChunks {
    WavFormat format;
    // Body of the "data" chunk, cut at the end of the input.
    std::span<const std::uint8_t> data;
};

enum class WavWalkError {
    NotWav,  // shorter than 44 bytes, or no "RIFF" at 0 / "WAVE" at 8
    NoData,  // the chunks end without a "data" chunk
};

// Walks the chunks from offset 12 up to the "data" chunk. A "fmt " chunk is
// used only when its first 16 body bytes lie inside the input.
std::variant<WavChunks, WavWalkError> walk_wav_chunks(std::span<const std::uint8_t> bytes);

// Samples at 12000 Hz or one error text (the reason alone; the caller puts the
// path in front of it).
using Wav12kResult = std::variant<std::vector<float>, std::string>;

// Reads a 16-bit mono file (the format code is not examined), scales by
// 1/32768 and resamples to 12000 Hz in one block when the file has another rate.
Wav12kResult decode_wav_12k(std::span<const std::uint8_t> bytes);

inline constexpr std::size_t kWavHeaderSize = 44;

// A 16-bit mono PCM file with the plain 44-byte header: each sample limited to
// -1..+1, times 32767, rounded to the nearest integer (not-a-number gives 0).
std::vector<std::uint8_t> encode_wav_16bit_mono(std::span<const float> samples, std::uint32_t sample_rate);

// Writes encode_wav_16bit_mono's bytes to `path`, replacing any file there.
// Returns the reason on failure.
std::optional<std::string> write_wav_16bit_mono(const std::string& path, std::span<const float> samples,
                                                std::uint32_t sample_rate);

}  // namespace qv
