#include "wav_files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <variant>

#include "corrected_clock.hpp"
#include "qv/wav.hpp"

namespace wyr {
namespace {

// Both readers read the whole file at once; a recorded slot is 360 kB and an alert a few
// seconds, so a file past this is not one of them and is refused before it fills memory.
constexpr std::size_t kMaxWavBytes = 64u * 1024 * 1024;
constexpr std::uint32_t kSlotSampleRate = 12000;
constexpr std::int64_t kFt8SlotMs = 15000;

using Bytes = std::vector<std::uint8_t>;

Result<Bytes> read_whole_file(const std::string& path) {
    errno = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return Result<Bytes>::failure(errno == ENOENT ? ErrorCode::not_found : ErrorCode::io,
                                      std::strerror(errno));
    Bytes bytes;
    std::uint8_t block[64 * 1024];
    // Read up to one byte past the bound, which also catches files whose size the system does
    // not report (pipes, devices).
    while (bytes.size() <= kMaxWavBytes) {
        const std::size_t got = std::fread(block, 1, sizeof block, file.get());
        bytes.insert(bytes.end(), block, block + got);
        if (got < sizeof block) break;
    }
    if (std::ferror(file.get())) return Result<Bytes>::failure(ErrorCode::io, std::strerror(errno));
    if (bytes.size() > kMaxWavBytes)
        return Result<Bytes>::failure(ErrorCode::invalid_argument, "the file is larger than 64 MiB");
    return bytes;
}

// The failure with the file's path before its reason.
template <class T>
Result<T> failed(const std::string& path, ErrorCode code, std::string_view reason) {
    return Result<T>::failure(code, path + ": " + std::string(reason));
}

template <class T>
Result<T> failed(const std::string& path, const Error& error) {
    return failed<T>(path, error.code, error.text);
}

// Two decimal digits as a number; none when either is not a digit.
std::optional<int> two_digits(std::string_view text) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(text[0]) || !digit(text[1])) return std::nullopt;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

// One channel sample of an integer PCM frame, scaled to -1..+1.
float pcm_sample(const std::uint8_t* at, std::uint16_t bits) {
    switch (bits) {
        case 8:
            return static_cast<float>(at[0] - 128) / 128.0f;
        case 16:
            return static_cast<float>(static_cast<std::int16_t>(at[0] | (at[1] << 8))) / 32768.0f;
        default: {
            // 24 bits: shifted into the top of an int32 so that its sign extends.
            const auto top = static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) << 8 |
                                                       static_cast<std::uint32_t>(at[1]) << 16 |
                                                       static_cast<std::uint32_t>(at[2]) << 24);
            return static_cast<float>(top >> 8) / 8388608.0f;
        }
    }
}

}  // namespace

std::optional<std::uint64_t> slot_ms_from_file_name(const std::string& path) {
    std::string stem = std::filesystem::path(path).stem().string();
    constexpr std::string_view kExtension = ".wav";
    while (stem.ends_with(kExtension)) stem.resize(stem.size() - kExtension.size());
    // YYMMDD_HHMMSS
    if (stem.size() != 13 || stem[6] != '_') return std::nullopt;
    const std::string_view s(stem);
    std::array<int, 6> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto value = two_digits(s.substr(i < 3 ? 2 * i : 2 * i + 1, 2));
        if (!value) return std::nullopt;
        fields[i] = *value;
    }
    // Fields are taken as numbers, not checked against the calendar: month 13 is January of the
    // next year, as plain date arithmetic has it.
    using namespace std::chrono;
    const auto month_start = year_month{year(2000 + fields[0]), January} + months(fields[1] - 1);
    const sys_seconds at = sys_days(month_start / 1) + days(fields[2] - 1) + hours(fields[3]) +
                           minutes(fields[4]) + seconds(fields[5]);
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(at.time_since_epoch()).count());
}

Result<Slot12k> load_wav_12k(const std::string& path) {
    auto bytes = read_whole_file(path);
    if (!bytes.ok()) return failed<Slot12k>(path, bytes.error());
    auto decoded = qv::decode_wav_12k(bytes.value());
    if (const auto* reason = std::get_if<std::string>(&decoded))
        return failed<Slot12k>(path, ErrorCode::invalid_argument, *reason);
    Slot12k slot;
    slot.samples = std::get<std::vector<float>>(std::move(decoded));
    if (const auto named = slot_ms_from_file_name(path)) {
        slot.slot_ms = *named;
    } else {
        const std::int64_t now = std::max<std::int64_t>(corrected_now_ms(), 0);
        slot.slot_ms = static_cast<std::uint64_t>(now - now % kFt8SlotMs);
    }
    return slot;
}

Result<AlertSound> load_alert_wav(const std::string& path) {
    auto bytes = read_whole_file(path);
    if (!bytes.ok()) return failed<AlertSound>(path, bytes.error());
    const auto walked = qv::walk_wav_chunks(bytes.value());
    if (const auto* error = std::get_if<qv::WavWalkError>(&walked)) {
        return failed<AlertSound>(path, ErrorCode::invalid_argument,
                                  *error == qv::WavWalkError::NotWav ? "not a WAV file" : "no audio data");
    }
    const auto& [format, data] = std::get<qv::WavChunks>(walked);
    constexpr std::uint16_t kIntegerPcm = 1;
    constexpr std::uint16_t kExtensible = 0xFFFE;  // its sub-format is taken on trust
    const bool known_code = format.format_code == kIntegerPcm || format.format_code == kExtensible;
    const std::uint16_t bits = format.bits_per_sample;
    if (format.channels == 0 || format.sample_rate == 0 || !known_code ||
        (bits != 8 && bits != 16 && bits != 24))
        return failed<AlertSound>(path, ErrorCode::invalid_argument,
                                  "only 8/16/24-bit PCM WAV files are supported");

    const std::size_t sample_bytes = bits / 8;
    const std::size_t frame_bytes = sample_bytes * format.channels;
    AlertSound sound;
    sound.sample_rate = format.sample_rate;
    sound.samples.resize(data.size() / frame_bytes);
    for (std::size_t frame = 0; frame < sound.samples.size(); ++frame) {
        const std::uint8_t* at = data.data() + frame * frame_bytes;
        float sum = 0.0f;
        for (std::size_t channel = 0; channel < format.channels; ++channel)
            sum += pcm_sample(at + channel * sample_bytes, bits);
        sound.samples[frame] = sum / static_cast<float>(format.channels);
    }
    return sound;
}

Result<> write_slot_wav(const std::string& path, std::span<const float> samples) {
    // The whole file is made in memory and written in one piece.
    if (const auto reason = qv::write_wav_16bit_mono(path, samples, kSlotSampleRate))
        return Result<>::failure(ErrorCode::io, path + ": " + *reason);
    return success();
}

}  // namespace wyr
