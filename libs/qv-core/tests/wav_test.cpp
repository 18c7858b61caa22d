/*
 * Tests the WAV reader and writer on files built byte by byte in memory. Small helpers assemble
 * chunks into a RIFF file, and can give a chunk a false size to imitate damaged input. error_of
 * and samples_of then run the decoder and unwrap its either-or result, so a test states just the
 * expected reason or samples. The writer is checked against the same helpers, and one test goes
 * through the file system.
 */
#include "qv/wav.hpp"
#include "qv/waterfall.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

// WAV numbers are little-endian, so the low byte goes first.
void put_u16(Bytes& b, std::uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}

void put_u32(Bytes& b, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back((v >> s) & 0xFF);
}

// Writes `claimed_size` whatever the body holds. The pad byte for an odd body is added just when
// the claim is true; with a false size the bytes end where the body ends. `id` must have four
// characters.
Bytes chunk(const char* id, const Bytes& body, std::uint32_t claimed_size) {
    Bytes b(id, id + 4);
    put_u32(b, claimed_size);
    b.insert(b.end(), body.begin(), body.end());
    if (claimed_size == body.size() && body.size() % 2 == 1) b.push_back(0);
    return b;
}

Bytes chunk(const char* id, const Bytes& body) {
    return chunk(id, body, static_cast<std::uint32_t>(body.size()));
}

Bytes fmt(std::uint16_t code, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    Bytes b;
    put_u16(b, code);
    put_u16(b, channels);
    put_u32(b, rate);
    // Bytes per second, then bytes per sample frame: 24000 and 2 for 12000 Hz 16-bit mono.
    put_u32(b, rate * channels * bits / 8);
    put_u16(b, static_cast<std::uint16_t>(channels * bits / 8));
    put_u16(b, bits);
    return chunk("fmt ", b);
}

Bytes pcm16(std::initializer_list<int> values) {
    Bytes b;
    // Goes through int16_t, so negative values come out as two's complement: -32768 becomes the
    // bytes 00 80.
    for (int v : values) put_u16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
    return b;
}

Bytes riff(std::initializer_list<Bytes> chunks) {
    // The RIFF size field stays 0, so the decoding tests also rely on the reader not needing it.
    Bytes b{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
    while (b.size() < 44) b.push_back(0);  // only for the cases that need padding to the minimum size
    return b;
}

std::string error_of(const Bytes& bytes) {
    const auto result = qv::decode_wav_12k(bytes);
    const auto* error = std::get_if<std::string>(&result);
    // The placeholder matches no expected reason, so a file accepted by mistake shows up as a
    // readable mismatch.
    return error ? *error : "(samples)";
}

std::vector<float> samples_of(const Bytes& bytes) {
    auto result = qv::decode_wav_12k(bytes);
    if (auto* error = std::get_if<std::string>(&result)) {
        // Records the failure and goes on with an empty result; callers check the size before they
        // index into it.
        ADD_FAILURE() << *error;
        return {};
    }
    return std::get<std::vector<float>>(result);
}

TEST(WavRefusals, ReasonsForFilesThatAreNotSixteenBitMono) {
    const Bytes audio = chunk("data", pcm16({1, 2, 3, 4}));
    Bytes short_file = riff({fmt(1, 1, 12000, 16), chunk("data", {})});
    // Header, format chunk and empty data chunk make 12 + 24 + 8 = 44 bytes, so this file is one
    // byte short of an otherwise readable one.
    short_file.resize(43);
    Bytes not_riff = riff({fmt(1, 1, 12000, 16), audio});
    not_riff[0] = 'X';
    Bytes not_wave = riff({fmt(1, 1, 12000, 16), audio});
    not_wave[10] = 'X';
    // Apart from the named defect the cases resemble a readable file. A format that follows the
    // data comes too late to count and is refused like a wrong one. Rate 0 is refused as a format,
    // while 4000 Hz passes that check and fails with the converter's own message.
    const struct {
        const char* name;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"43 bytes", short_file, "not a WAV file"},
        {"no RIFF", not_riff, "not a WAV file"},
        {"no WAVE", not_wave, "not a WAV file"},
        {"no data chunk", riff({fmt(1, 1, 12000, 16), chunk("LIST", Bytes(40, 'x'))}), "no data chunk"},
        {"stereo", riff({fmt(1, 2, 12000, 16), audio}), "only 16-bit mono PCM is supported"},
        {"8-bit", riff({fmt(1, 1, 12000, 8), audio}), "only 16-bit mono PCM is supported"},
        {"rate 0", riff({fmt(1, 1, 0, 16), audio}), "only 16-bit mono PCM is supported"},
        {"data before fmt", riff({audio, fmt(1, 1, 12000, 16)}), "only 16-bit mono PCM is supported"},
        {"rate too low to convert", riff({fmt(1, 1, 4000, 16), audio}),
         "unsupported sample rate 4000 Hz (supported: 8000 to 192000 Hz)"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), c.error) << c.name;
}

TEST(WavSamples, TwelveKilohertzSamplesAreScaledAndReturnedAsTheyAre) {
    // The trailing odd byte is no sample; the format code is not looked at.
    Bytes body = pcm16({0, -32768, 32767, 16384});
    body.push_back(0x7F);
    for (std::uint16_t code : {1, 3}) {
        const auto samples = samples_of(riff({fmt(code, 1, 12000, 16), chunk("data", body)}));
        ASSERT_EQ(samples.size(), 4u) << code;
        EXPECT_EQ(samples[0], 0.0f);
        EXPECT_EQ(samples[1], -1.0f);
        EXPECT_FLOAT_EQ(samples[2], 32767.0f / 32768.0f);
        EXPECT_EQ(samples[3], 0.5f);
    }
}

TEST(WavChunkWalk, SkipsOddChunksWithPadAndCutsOverlongData) {
    // The 7-byte chunk takes 8 with its pad; a walk that ignored the pad would look for "data" one
    // byte too early. The data chunk claims 1000 bytes but has 4, which leaves two samples.
    const auto samples = samples_of(
        riff({fmt(1, 1, 12000, 16), chunk("LIST", Bytes(7, 'x')), chunk("data", pcm16({100, 200}), 1000)}));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[1], 200.0f / 32768.0f);

    // The last "fmt " before "data" counts; an empty data chunk is no error.
    EXPECT_TRUE(samples_of(riff({fmt(1, 2, 8000, 8), fmt(1, 1, 12000, 16), chunk("data", {}), Bytes(20, 0)}))
                    .empty());
}

TEST(WavChunkWalk, ExposesFormatOfOtherEncodings) {
    Bytes body;
    for (float v : {0.25f, -0.5f}) {
        std::uint32_t bits;
        // Copies the float's bit pattern unchanged, so that put_u32 can write it in little-endian
        // order.
        std::memcpy(&bits, &v, 4);
        put_u32(body, bits);
    }
    const Bytes file = riff({fmt(3, 2, 44100, 32), chunk("data", body)});
    // The walk reports the format as it finds it, here stereo 32-bit float; the limit to 16-bit
    // mono is applied by decode_wav_12k.
    const auto walked = qv::walk_wav_chunks(file);
    ASSERT_TRUE(std::holds_alternative<qv::WavChunks>(walked));
    const auto& [format, data] = std::get<qv::WavChunks>(walked);
    EXPECT_EQ(format.format_code, 3);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.sample_rate, 44100u);
    EXPECT_EQ(format.bits_per_sample, 32);
    EXPECT_EQ(Bytes(data.begin(), data.end()), body);

    // A "fmt " chunk whose fields run past the end is not taken.
    Bytes truncated = riff({chunk("data", pcm16({1}))});
    const Bytes partial = chunk("fmt ", Bytes(10, 1), 16);
    truncated.insert(truncated.end(), partial.begin(), partial.end());
    const auto again = qv::walk_wav_chunks(truncated);
    ASSERT_TRUE(std::holds_alternative<qv::WavChunks>(again));
    EXPECT_EQ(std::get<qv::WavChunks>(again).format.channels, 0);
}

TEST(WavSamples, OtherRatesAreConvertedToTwelveKilohertz) {
    std::vector<float> tone(48000);
    // A 1000 Hz square wave: 24 samples up and 24 down at 48 kHz.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = (i % 48 < 24) ? 0.25f : -0.25f;
    const auto bytes = qv::encode_wav_16bit_mono(tone, 48000);
    const auto samples = samples_of(bytes);
    // A quarter of the samples, less the converter's tail.
    EXPECT_EQ(samples.size(), 12000u - 35);
    qv::Resampler reference(48000);
    std::vector<float> read_back(tone.size());
    // Repeats the round trip through 16 bits, which multiplies by 32767 but divides by 32768: 0.25
    // becomes 8191.75, is rounded to 8192 and reads back as 0.25.
    for (std::size_t i = 0; i < tone.size(); ++i) read_back[i] = std::round(tone[i] * 32767.0f) / 32768.0f;
    // Exact equality shows that the decoder adds nothing beyond the scaling and the conversion
    // itself.
    EXPECT_EQ(samples, reference.process(read_back));
}

TEST(WavWriter, PlainHeaderAndRoundedClampedSamples) {
    const float input[] = {0.0f, 0.5f, -1.0f, 1.5f, -2.0f, std::numeric_limits<float>::quiet_NaN(), -0.5f};
    const auto bytes = qv::encode_wav_16bit_mono(input, 12000);
    ASSERT_EQ(bytes.size(), 44u + 14u);
    Bytes expected_header = riff({fmt(1, 1, 12000, 16)});
    // riff padded the file to 44 bytes with zeros; cutting at 36 leaves the RIFF header and format
    // chunk, ready for the data header.
    expected_header.resize(36);
    expected_header.insert(expected_header.end(), {'d', 'a', 't', 'a', 14, 0, 0, 0});
    // The RIFF size counts what follows its own field: 58 - 8 = 50. It fits in one byte, so the
    // other three stay 0.
    expected_header[4] = 36 + 14;
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 44), expected_header);
    // 0.5 * 32767 = 16383.5 rounds away from zero, to 16384 and likewise -16384. Values beyond
    // full scale are clamped to 32767 either way, so -2 gives the same as -1, and not-a-number
    // becomes 0.
    EXPECT_EQ(Bytes(bytes.begin() + 44, bytes.end()), pcm16({0, 16384, -32767, 32767, -32767, 0, -16384}));
}

TEST(WavWriter, WritesFileOrReportsWhyNot) {
    const auto path = (std::filesystem::temp_directory_path() / "qv_wav_test_write.wav").string();
    const std::vector<float> samples{0.1f, -0.1f, 0.2f};
    // An empty optional means success; otherwise it holds the reason.
    EXPECT_EQ(qv::write_wav_16bit_mono(path, samples, 12000), std::nullopt);
    std::ifstream in(path, std::ios::binary);
    const Bytes on_disk{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file must hold exactly the bytes of the in-memory encoder, whose layout the test above
    // pins down.
    EXPECT_EQ(on_disk, qv::encode_wav_16bit_mono(samples, 12000));
    std::filesystem::remove(path);

    // The directory does not exist, so the file cannot be opened. The test asks for some reason
    // but does not fix its wording.
    const auto error = qv::write_wav_16bit_mono("/nonexistent-dir/x.wav", samples, 12000);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
}

}  // namespace
