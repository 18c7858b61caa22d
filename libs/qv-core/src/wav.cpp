/*
 * Reads 16-bit mono WAV data into float samples at 12 kHz and writes float samples back as WAV.
 * Decoding walks the chunks for the format fields and a view of the sample bytes, checks them,
 * scales the samples and resamples where the rate differs. Encoding builds the complete byte image
 * in memory, and the file writer then stores it in one go. Unusable input comes back as a value
 * holding an error, while too many samples raise an exception that the file writer turns into
 * text.
 */
#include "qv/wav.hpp"

#include "qv/synth.hpp"
#include "qv/waterfall.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace qv {
namespace {

constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::size_t kFmtFieldsSize = 16;

// Assembles little-endian bytes by shifting, so the host's byte order does not matter: 34 12 reads
// as 0x1234. Nothing is bounds-checked here; callers must make sure the bytes exist.
std::uint16_t read_u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t read_u32(std::span<const std::uint8_t> b, std::size_t at) {
    // Each byte is widened before the shift; as a plain int, a high top byte would be shifted into
    // the sign bit.
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool has_tag(std::span<const std::uint8_t> b, std::size_t at, const char* tag) {
    return std::memcmp(b.data() + at, tag, 4) == 0;
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

void put_tag(std::vector<std::uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

std::int16_t to_pcm16(float x) {
    // Clamping lets not-a-number through, and casting it to an integer is undefined, so it becomes
    // silence first.
    if (std::isnan(x)) return 0;
    const double limited = std::clamp(static_cast<double>(x), -1.0, 1.0);
    // Scaling by 32767 lets 1.0 fit; -1.0 becomes -32767, so -32768 is never produced.
    return static_cast<std::int16_t>(std::round(limited * 32767.0));
}

}  // namespace

// The returned data is a view into the caller's bytes and is valid only as long as they are.
std::variant<WavChunks, WavWalkError> walk_wav_chunks(std::span<const std::uint8_t> bytes) {
    const std::size_t size = bytes.size();
    if (size < kWavHeaderSize || !has_tag(bytes, 0, "RIFF") || !has_tag(bytes, 8, "WAVE")) {
        return WavWalkError::NotWav;
    }
    WavChunks found;
    // Kept in 64 bits so that adding a 32-bit chunk size cannot wrap where size_t is narrower.
    std::uint64_t pos = 12;
    while (true) {
        const auto at = static_cast<std::size_t>(pos);
        const std::uint32_t chunk_size = read_u32(bytes, at + 4);
        const std::uint64_t body = pos + kChunkHeaderSize;
        if (has_tag(bytes, at, "fmt ")) {
            // A truncated "fmt " chunk is passed over; the last whole one before "data" counts.
            if (body + kFmtFieldsSize <= size) {
                const auto b = static_cast<std::size_t>(body);
                // Format tag, channels, sample rate and bits per sample; the byte rate and block
                // align at offsets 8 to 13 are skipped.
                found.format = {read_u16(bytes, b), read_u16(bytes, b + 2), read_u32(bytes, b + 4),
                                read_u16(bytes, b + 14)};
            }
        } else if (has_tag(bytes, at, "data")) {
            // A data chunk claiming more than the input holds is cut at the end.
            const std::uint64_t stop = std::min<std::uint64_t>(body + chunk_size, size);
            // The chunk header was known to fit, so body is at most size and the view may be empty
            // but never out of range.
            found.data = bytes.subspan(static_cast<std::size_t>(body), static_cast<std::size_t>(stop - body));
            return found;
        }
        // Chunks are padded to even length: a 5-byte chunk moves on by 8 + 5 + 1 = 14 bytes. Each
        // pass advances by at least 8, so the walk ends even on chunks of size 0.
        pos = body + chunk_size + (chunk_size & 1u);
        if (pos + kChunkHeaderSize > size) return WavWalkError::NoData;
    }
}

Wav12kResult decode_wav_12k(std::span<const std::uint8_t> bytes) {
    const auto walked = walk_wav_chunks(bytes);
    if (const auto* error = std::get_if<WavWalkError>(&walked)) {
        return std::string(*error == WavWalkError::NotWav ? "not a WAV file" : "no data chunk");
    }
    const auto& [format, data] = std::get<WavChunks>(walked);
    if (format.channels != 1 || format.bits_per_sample != 16 || format.sample_rate == 0) {
        return std::string("only 16-bit mono PCM is supported");
    }
    // 12000 Hz needs no resampling and is therefore accepted without the range check.
    if (format.sample_rate != 12000 && !is_supported_sample_rate(format.sample_rate)) {
        return "unsupported sample rate " + std::to_string(format.sample_rate) +
               " Hz (supported: " + std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) +
               " Hz)";
    }
    // An odd last byte is dropped: 7 bytes give 3 samples.
    std::vector<float> samples(data.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Dividing by 32768 maps the range to -1.0 up to just below 1.0; 16384 becomes 0.5.
        samples[i] = static_cast<float>(static_cast<std::int16_t>(read_u16(data, 2 * i))) / 32768.0f;
    }
    if (format.sample_rate == 12000) return samples;
    Resampler resampler(format.sample_rate);
    return resampler.process(samples);
}

std::vector<std::uint8_t> encode_wav_16bit_mono(std::span<const float> samples, std::uint32_t sample_rate) {
    // The RIFF size field has 32 bits and counts the header after its first 8 bytes too, so the
    // samples must leave room for that part.
    constexpr std::uint64_t kMaxDataBytes = std::numeric_limits<std::uint32_t>::max() - (kWavHeaderSize - 8);
    const std::uint64_t data_bytes = 2ull * samples.size();
    if (data_bytes > kMaxDataBytes) throw std::length_error("too many samples for one WAV file");
    std::vector<std::uint8_t> out;
    out.reserve(kWavHeaderSize + static_cast<std::size_t>(data_bytes));
    put_tag(out, "RIFF");
    put_u32(out, static_cast<std::uint32_t>(data_bytes + kWavHeaderSize - 8));
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, 1);  // integer PCM
    put_u16(out, 1);  // mono
    put_u32(out, sample_rate);
    put_u32(out, sample_rate * 2u);  // byte rate
    put_u16(out, 2);                 // block align
    put_u16(out, 16);
    put_tag(out, "data");
    put_u32(out, static_cast<std::uint32_t>(data_bytes));
    for (float x : samples) put_u16(out, static_cast<std::uint16_t>(to_pcm16(x)));
    return out;
}

std::optional<std::string> write_wav_16bit_mono(const std::string& path, std::span<const float> samples,
                                                std::uint32_t sample_rate) {
    std::vector<std::uint8_t> bytes;
    try {
        // Encoding comes before opening, so an oversized input leaves an existing file untouched.
        bytes = encode_wav_16bit_mono(samples, sample_rate);
    } catch (const std::length_error& e) {
        return std::string(e.what());
    }
    // Cleared so that the messages below cannot report an error left by an earlier call.
    errno = 0;
    // The pointer closes the file on an early return. The final close releases it first, so the
    // file is closed exactly once and the result can be checked.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return std::string(std::strerror(errno));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return std::string(std::strerror(errno));
    // Closing flushes the last buffer; a failure there is a failed write.
    if (std::fclose(file.release()) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
}

}  // namespace qv
