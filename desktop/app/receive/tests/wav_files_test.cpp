/*
 * Checks the WAV reader and writer for 12 kHz slots, the reader for alert sounds and the slot time
 * taken from a file name. WavBytes builds files in memory, well-formed or broken in one chosen
 * way, and the WavFiles fixture writes them to a temporary folder, from where the readers load
 * them. Errors are compared as whole texts, the path followed by the reason, so a changed wording
 * fails here. Expected samples are exact, except where a recorded slot goes through both writer
 * and reader.
 */
#include "wav_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corrected_clock.hpp"

namespace wyr {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// 2025-01-01 12:00:00 UTC: 1735689600 s at midnight plus 43200 s, in milliseconds.
constexpr std::uint64_t k20250101_120000 = 1735732800000;

// A RIFF/WAVE file put together chunk by chunk (the RIFF size is not read, so it stays 0).
class WavBytes {
public:
    // Appends a 16-byte format chunk. Like the other builders it returns the object, so the order
    // of the calls is the order of the chunks in the file. The frame size follows from the
    // arguments: 2 channels of 16 bits give 4 bytes, no channels give 0.
    WavBytes& fmt(std::uint16_t code, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
        const auto frame = static_cast<std::uint16_t>(channels * bits / 8);
        tag("fmt ");
        u32(16);
        u16(code);
        u16(channels);
        u32(rate);
        u32(rate * frame);
        u16(frame);
        u16(bits);
        return *this;
    }
    // A chunk of `body` claiming `stated_size` bytes; a whole odd body takes its pad byte.
    WavBytes& chunk(const char* name, const Bytes& body, std::uint32_t stated_size) {
        tag(name);
        u32(stated_size);
        bytes.insert(bytes.end(), body.begin(), body.end());
        // RIFF chunks begin at even offsets, so without the pad byte the header of the next chunk
        // would be looked for one byte too far on.
        if (body.size() % 2 == 1 && stated_size == body.size()) bytes.push_back(0);
        return *this;
    }
    WavBytes& chunk(const char* name, const Bytes& body) {
        return chunk(name, body, static_cast<std::uint32_t>(body.size()));
    }
    WavBytes& pcm16(const std::vector<std::int16_t>& samples) {
        Bytes body;
        for (std::int16_t s : samples) {
            // Low byte first, as RIFF stores numbers: -32768 becomes 00 80.
            body.push_back(s & 0xFF);
            body.push_back((s >> 8) & 0xFF);
        }
        return chunk("data", body);
    }
    // Starts as the 12-byte RIFF header. Tests take the finished file from here and may alter
    // single bytes of it.
    Bytes bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};

private:
    // Copies exactly four characters without a terminator, so a chunk name must have at least
    // four; "fmt " needs its trailing blank.
    void tag(const char* t) { bytes.insert(bytes.end(), t, t + 4); }
    void u16(std::uint16_t v) {
        bytes.push_back(v & 0xFF);
        bytes.push_back(v >> 8);
    }
    // Low half first, which makes the whole number little-endian: 12000 becomes E0 2E 00 00.
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
};

// Gives each test a fresh folder of its own and deletes it with its contents afterwards.
class WavFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so it needs a string it may change.
        std::string pattern = (fs::temp_directory_path() / "wyr_wav_test.XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = (folder_ / name).string();
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // path can be read as soon as it is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }
    fs::path folder_;
};

TEST_F(WavFiles, SlotReaderRefusesWithThePathAndTheReason) {
    // One byte short of 44, the size of a file with a RIFF header (12), a format chunk (24) and a
    // data chunk header (8).
    const Bytes short_file(43, 0);
    Bytes not_riff = WavBytes().fmt(1, 1, 12000, 16).pcm16({1, 2}).bytes;
    not_riff[0] = 'X';
    // A "fmt " chunk whose fields run past the end is passed over, not read.
    const Bytes cut_fmt = WavBytes().chunk("LIST", Bytes(16, 0)).chunk("fmt ", {}, 16).bytes;
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"short.wav", short_file, "not a WAV file"},
        {"not_riff.wav", not_riff, "not a WAV file"},
        {"no_data.wav", WavBytes().fmt(1, 1, 12000, 16).chunk("LIST", Bytes(20, 0)).bytes, "no data chunk"},
        {"cut_fmt.wav", cut_fmt, "no data chunk"},
        {"stereo.wav", WavBytes().fmt(1, 2, 12000, 16).pcm16({1, 2}).bytes,
         "only 16-bit mono PCM is supported"},
        {"8bit.wav", WavBytes().fmt(1, 1, 12000, 8).pcm16({1, 2}).bytes, "only 16-bit mono PCM is supported"},
        {"rate0.wav", WavBytes().fmt(1, 1, 0, 16).pcm16({1, 2}).bytes, "only 16-bit mono PCM is supported"},
        {"data_first.wav", WavBytes().pcm16({1, 2}).fmt(1, 1, 12000, 16).bytes,
         "only 16-bit mono PCM is supported"},
    };
    for (const auto& c : cases) {
        const std::string path = write(c.name, c.bytes);
        const auto read = load_wav_12k(path);
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error().text, path + ": " + c.reason);
    }

    const std::string missing = (folder_ / "missing.wav").string();
    EXPECT_EQ(load_wav_12k(missing).error().text, missing + ": No such file or directory");
    EXPECT_EQ(load_wav_12k(folder_.string()).error().text, folder_.string() + ": Is a directory");
}

TEST_F(WavFiles, BothReadersRefuseAFileTooLargeToBeASlotOrAnAlert) {
    const std::string path = write("huge.wav", WavBytes().fmt(1, 1, 12000, 16).pcm16({0}).bytes);
    // One byte over the limit. The header is valid, so the size is the only reason left to refuse
    // the file.
    fs::resize_file(path, 64ull * 1024 * 1024 + 1);  // sparse: no disk taken
    EXPECT_EQ(load_wav_12k(path).error().text, path + ": the file is larger than 64 MiB");
    EXPECT_EQ(load_alert_wav(path).error().text, path + ": the file is larger than 64 MiB");
}

TEST_F(WavFiles, RecordedSlotReadsBackUnchangedWithItsTimeFromTheName) {
    std::vector<float> slot(180000);
    // Runs through every 16-bit value from -32768 to 32767 more than twice, as 180000 samples hold
    // 65536 values 2.7 times. The floats go from -1.0 up to 32767/32768.
    for (std::size_t i = 0; i < slot.size(); ++i)
        slot[i] = static_cast<float>(static_cast<int>(i % 65536) - 32768) / 32768.0f;
    const std::string path = (folder_ / "250101_120000.wav").string();
    ASSERT_TRUE(write_slot_wav(path, slot).ok());
    EXPECT_EQ(fs::file_size(path), 360044u);

    const auto read = load_wav_12k(path);
    ASSERT_TRUE(read.ok()) << read.error().text;
    EXPECT_EQ(read.value().slot_ms, k20250101_120000);
    ASSERT_EQ(read.value().samples.size(), slot.size());
    // The writer scales by 32767 and the reader by 1/32768: each sample comes back within two steps.
    for (std::size_t i = 0; i < slot.size(); ++i)
        ASSERT_NEAR(read.value().samples[i], slot[i], 2.0 / 32768) << i;
}

TEST_F(WavFiles, SlotReaderTakesOtherRatesCodesAndChunkLayouts) {
    // 48 kHz comes out at about a quarter of the samples, less the converter's tail.
    const auto rate = load_wav_12k(
        write("r.wav", WavBytes().fmt(1, 1, 48000, 16).pcm16(std::vector<std::int16_t>(48000)).bytes));
    ASSERT_TRUE(rate.ok()) << rate.error().text;
    // 48000 samples at 48 kHz last one second, which is 12000 samples at 12 kHz.
    EXPECT_LE(rate.value().samples.size(), 12000u);
    EXPECT_GT(rate.value().samples.size(), 11000u);

    // The format code is not looked at; an odd LIST chunk is skipped with its pad byte; a data
    // chunk claiming more than the file holds is cut at its end, an odd last byte dropped.
    const Bytes body{0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40, 0x01};
    const auto layout = load_wav_12k(
        write("l.wav",
              WavBytes().fmt(3, 1, 12000, 16).chunk("LIST", Bytes(3, 'x')).chunk("data", body, 1000).bytes));
    ASSERT_TRUE(layout.ok()) << layout.error().text;
    EXPECT_EQ(layout.value().samples, (std::vector<float>{-1.0f, 32767.0f / 32768, 0.5f}));

    // A single data byte is no whole sample. The result is an empty slot, not an error.
    const auto empty =
        load_wav_12k(write("e.wav", WavBytes().fmt(1, 1, 12000, 16).chunk("data", {0x01}).bytes));
    ASSERT_TRUE(empty.ok()) << empty.error().text;
    EXPECT_TRUE(empty.value().samples.empty());
}

TEST_F(WavFiles, AnUnnamedSlotStartsAtTheCurrentFifteenSeconds) {
    // One hour back, in microseconds, so a start time taken from the system's clock would be far
    // off both values below.
    set_clock_offset_us(-3'600'000'000);  // the corrected clock, not the system's
    // Whole-number division rounds down to a multiple of 15 s: 37000 ms gives 30000. It is taken
    // before and after the load because a slot boundary may pass in between, and either value is
    // then right.
    const auto before = corrected_now_ms() / 15000 * 15000;
    const auto read = load_wav_12k(write("recording.wav", WavBytes().fmt(1, 1, 12000, 16).pcm16({0}).bytes));
    const auto after = corrected_now_ms() / 15000 * 15000;
    // Cleared before the first ASSERT, which would leave the test on failure and hand the shifted
    // clock to later tests.
    clear_clock_offset();
    ASSERT_TRUE(read.ok()) << read.error().text;
    EXPECT_TRUE(read.value().slot_ms == static_cast<std::uint64_t>(before) ||
                read.value().slot_ms == static_cast<std::uint64_t>(after));
}

TEST(SlotFileName, StemOfSixDigitsUnderscoreSixDigits) {
    const struct {
        const char* path;
        std::optional<std::uint64_t> slot_ms;
    } cases[] = {
        {"250101_120000.wav", k20250101_120000},
        {"/some/folder/250101_120000.wav.wav", k20250101_120000},
        {"250101_120000", k20250101_120000},
        {"250101_120000.WAV", k20250101_120000},
        {"250101_12000.wav", std::nullopt},
        {"250101-120000.wav", std::nullopt},
        {"2501a1_120000.wav", std::nullopt},
        {"250101_120000x.wav", std::nullopt},
        {"recording.wav", std::nullopt},
        {".wav", std::nullopt},
        {"", std::nullopt},
        // The fields are numbers, not calendar entries: month 13 is January of the next year,
        // day 0 the last day of the month before, second 99 a minute and 39 s on.
        {"241301_120000.wav", k20250101_120000},
        {"250100_120000.wav", k20250101_120000 - 86400000},
        {"250101_120099.wav", k20250101_120000 + 99000},
    };
    for (const auto& c : cases) EXPECT_EQ(slot_ms_from_file_name(c.path), c.slot_ms) << c.path;
}

TEST_F(WavFiles, AlertReaderScalesEveryWidthAndAveragesChannels) {
    // 8-bit samples are unsigned around 128, so 0 gives -1 and 255 gives 127/128. 24-bit ones are
    // signed and little-endian, divided by 8388608. The stereo frames average to (16384 - 16384) /
    // 2 = 0 and 8192 / 32768 = 0.25, and the fifth value has no right channel.
    const struct {
        const char* what;
        Bytes bytes;
        std::vector<float> samples;
        std::uint32_t rate;
    } cases[] = {
        {"8-bit",
         WavBytes().fmt(1, 1, 8000, 8).chunk("data", {128, 0, 255}).bytes,
         {0.0f, -1.0f, 0.9921875f},
         8000},
        {"24-bit",
         WavBytes()
             .fmt(1, 1, 44100, 24)
             .chunk("data", {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x40})
             .bytes,
         {-1.0f, 8388607.0f / 8388608, 0.5f},
         44100},
        {"16-bit stereo, partial frame dropped",
         WavBytes().fmt(1, 2, 22050, 16).pcm16({16384, -16384, 8192, 8192, 1}).bytes,
         {0.0f, 0.25f},
         22050},
        {"extensible header", WavBytes().fmt(0xFFFE, 1, 48000, 16).pcm16({-32768}).bytes, {-1.0f}, 48000},
        {"no whole frame", WavBytes().fmt(1, 1, 8000, 16).chunk("data", {1}).bytes, {}, 8000},
    };
    for (const auto& c : cases) {
        const auto read = load_alert_wav(write("alert.wav", c.bytes));
        ASSERT_TRUE(read.ok()) << c.what << ": " << read.error().text;
        // Exact comparison works because each divisor is a power of two and the quotients fit a
        // float without rounding.
        EXPECT_EQ(read.value().samples, c.samples) << c.what;
        EXPECT_EQ(read.value().sample_rate, c.rate) << c.what;
    }
}

TEST_F(WavFiles, AlertReaderRefusals) {
    // This reader does look at the format code: code 3 at 16 bits is refused, though the slot
    // reader accepts it. Data ahead of its format chunk is refused too, as the width of its
    // samples is not known yet.
    const struct {
        const char* what;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"short", Bytes(20, 0), "not a WAV file"},
        {"no data", WavBytes().fmt(1, 1, 8000, 8).chunk("LIST", Bytes(30, 0)).bytes, "no audio data"},
        {"32-bit integer", WavBytes().fmt(1, 1, 8000, 32).pcm16({0, 0}).bytes,
         "only 8/16/24-bit PCM WAV files are supported"},
        {"32-bit float", WavBytes().fmt(3, 1, 8000, 32).pcm16({0, 0}).bytes,
         "only 8/16/24-bit PCM WAV files are supported"},
        {"float code at 16 bits", WavBytes().fmt(3, 1, 8000, 16).pcm16({0}).bytes,
         "only 8/16/24-bit PCM WAV files are supported"},
        {"no channels", WavBytes().fmt(1, 0, 8000, 16).pcm16({0}).bytes,
         "only 8/16/24-bit PCM WAV files are supported"},
        {"rate 0", WavBytes().fmt(1, 1, 0, 16).pcm16({0}).bytes,
         "only 8/16/24-bit PCM WAV files are supported"},
        {"data before fmt", WavBytes().pcm16({0, 0}).fmt(1, 1, 8000, 16).bytes,
         "only 8/16/24-bit PCM WAV files are supported"},
    };
    for (const auto& c : cases) {
        const std::string path = write("alert.wav", c.bytes);
        EXPECT_EQ(load_alert_wav(path).error().text, path + ": " + c.reason) << c.what;
    }
    const std::string missing = (folder_ / "none.wav").string();
    EXPECT_EQ(load_alert_wav(missing).error().text, missing + ": No such file or directory");
}

TEST_F(WavFiles, SlotRecordingLimitsAndRoundsEverySample) {
    const std::string path = (folder_ / "s.wav").string();
    // Samples are limited to -1..1 and scaled by 32767: 1.5 becomes 32767 and -1.5 becomes -32767.
    // 0.5 gives 16383.5, rounded away from zero to 16384, and NaN is written as silence.
    ASSERT_TRUE(write_slot_wav(path, std::vector<float>{1.5f, -1.5f, 0.5f, -0.5f, std::nanf(""), 0.0f}).ok());
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 44u + 12);
    const Bytes header(bytes.begin(), bytes.begin() + 44);
    // The data chunk states 12 bytes but has no body, which leaves just the 44 header bytes to
    // compare.
    const Bytes expected_header = WavBytes().fmt(1, 1, 12000, 16).chunk("data", {}, 12).bytes;
    Bytes expected = expected_header;
    // The file size less the first 8 bytes: 56 - 8 = 48. WavBytes leaves this field at 0, and the
    // value fits its lowest byte.
    expected[4] = 36 + 12;  // the RIFF size
    EXPECT_EQ(header, expected);
    std::vector<std::int16_t> samples(6);
    std::memcpy(samples.data(), bytes.data() + 44, 12);
    EXPECT_EQ(samples, (std::vector<std::int16_t>{32767, -32767, 16384, -16384, 0, 0}));

    // The writer does not create a missing parent folder; it reports the error of opening the
    // file.
    const std::string nowhere = (folder_ / "missing" / "s.wav").string();
    EXPECT_EQ(write_slot_wav(nowhere, std::vector<float>(10)).error().text,
              nowhere + ": No such file or directory");
}

}  // namespace
}  // namespace wyr
