/*
 * Tests the converter to 12 kHz and the waterfall rows made from 12 kHz audio. Both keep state
 * between calls, so many tests compare one big block with the same input cut into pieces, or count
 * what each call returns. Inputs are computed sines, seeded noise or a synthesised FT8 signal, and
 * fresh objects are used where earlier samples must not leak in. The tone tests skip the start of
 * the output, where the filter still reaches back before the stream.
 */
#include "qv/waterfall.hpp"
#include "qv/synth.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>

namespace {

std::vector<float> sine(std::size_t n, double freq, double amp, double rate) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * i / rate));
    return x;
}

// A fixed seed gives the same samples on each run, and expected results are computed from those
// same samples, not from stored numbers.
std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x) v = dist(gen);
    return x;
}

// Feeds `input` in blocks whose sizes cycle through `sizes`.
template <typename Maker>
auto feed_in_blocks(Maker& maker, const std::vector<float>& input, const std::vector<std::size_t>& sizes) {
    // Takes the type that process returns, so the helper fits whatever container the maker
    // produces.
    decltype(maker.process(std::span<const float>{})) out;
    std::size_t at = 0;
    for (std::size_t b = 0; at < input.size(); ++b) {
        // The last block is cut to what is left. The sizes must not be empty, and at least one
        // must be above zero, or the loop would never advance.
        const std::size_t n = std::min(sizes[b % sizes.size()], input.size() - at);
        auto part = maker.process(std::span(input).subspan(at, n));
        out.insert(out.end(), part.begin(), part.end());
        at += n;
    }
    return out;
}

struct FilterSize {
    std::uint32_t rate;
    // Inputs on each side of the centre tap, so 140 at 48 kHz means 281 taps. In the table it
    // stays at 16 below 12 kHz, grows from 16 kHz on and is 200 at both 88.2 and 192 kHz.
    std::size_t half_len;
};

TEST(ResamplerDesign, FilterLengthFollowsInputRate) {
    for (const FilterSize& c :
         {FilterSize{8000, 16}, FilterSize{11025, 16}, FilterSize{16000, 47}, FilterSize{22050, 64},
          FilterSize{24000, 70}, FilterSize{32000, 93}, FilterSize{44100, 129}, FilterSize{48000, 140},
          FilterSize{88200, 200}, FilterSize{192000, 200}}) {
        const qv::Resampler r(c.rate);
        EXPECT_EQ(r.half_len(), c.half_len) << c.rate;
        ASSERT_EQ(r.taps().size(), 2 * c.half_len + 1) << c.rate;
        float sum = 0.0f;
        for (float t : r.taps()) sum += t;
        // Taps that add up to 1 pass a constant level unchanged.
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << c.rate;
    }
}

TEST(ResamplerDesign, RatesOutsideTheSupportedRangeAreRefused) {
    for (std::uint32_t rate : {0u, 1u, 7999u, 192001u})
        EXPECT_THROW(qv::Resampler{rate}, std::invalid_argument) << rate;
}

TEST(ResamplerStream, TwelveKilohertzPassesThroughUnchanged) {
    qv::Resampler r(12000);
    const auto x = noise(1000, 1);
    // Exact equality, length included: at this rate no samples are held back for a filter.
    EXPECT_EQ(r.process(x), x);
    EXPECT_TRUE(r.process({}).empty());
}

TEST(ResamplerStream, OutputCountsPerBlock) {
    qv::Resampler r48(48000);
    const auto x = noise(480 * 4, 2);
    // Output n waits until input 4n + 141 has arrived: 4 * 84 + 141 = 477 fits in 480, the next
    // does not, which makes 85. Later blocks have their context already and give 480 / 4 = 120.
    EXPECT_EQ(r48.process(std::span(x).first(480)).size(), 85u);
    for (int b = 1; b < 4; ++b) EXPECT_EQ(r48.process(std::span(x).subspan(480 * b, 480)).size(), 120u) << b;

    // Three outputs for every two inputs once the filter context is there.
    qv::Resampler r8(8000);
    const auto y = noise(3000, 3);
    // Supplies the filter context, so that the count below is the plain ratio of 2000 * 3 / 2.
    r8.process(std::span(y).first(1000));
    EXPECT_EQ(r8.process(std::span(y).subspan(1000, 2000)).size(), 3000u);
}

TEST(ResamplerStream, BlockSplittingDoesNotChangeTheOutput) {
    const auto x = noise(50000, 4);
    for (std::uint32_t rate : {8000u, 44100u, 48000u, 96000u}) {
        qv::Resampler whole(rate);
        const auto reference = whole.process(x);
        ASSERT_GT(reference.size(), 0u);
        for (const std::vector<std::size_t>& sizes :
             {std::vector<std::size_t>{1}, {7, 480, 1}, {1023, 3, 4096}}) {
            if (sizes.size() == 1 && rate != 44100) continue;  // sample-by-sample once is enough
            qv::Resampler split(rate);
            // Compared bit for bit, so the position and history carried between calls must not
            // depend on where the blocks end.
            EXPECT_EQ(feed_in_blocks(split, x, sizes), reference) << rate << " first block " << sizes[0];
        }
    }
}

// Amplitude and frequency of the strongest component near `freq`, from the
// phase advance between the halves of the window.
struct ToneFit {
    double amplitude;
    double freq;
};

ToneFit fit_tone(std::span<const float> y, double freq, double rate) {
    const std::size_t half = y.size() / 2;
    auto correlate = [&](std::size_t from) {
        std::complex<double> acc{};
        for (std::size_t i = from; i < from + half; ++i) {
            // The reference turns with the absolute index i, not from the start of each half. At
            // exactly `freq` both halves then give the same angle.
            acc += static_cast<double>(y[i]) * std::polar(1.0, -2.0 * std::numbers::pi * freq * i / rate);
        }
        // A real sine puts half its amplitude at the positive frequency, hence the factor 2.
        return acc * (2.0 / half);
    };
    const auto a = correlate(0);
    const auto b = correlate(half);
    const double dphi = std::arg(b / a);
    // The halves are half / rate seconds apart. With 12000 samples that is 0.5 s, so 0.01 Hz off
    // shows as about 0.031 radians, and errors beyond 1 Hz would wrap round.
    return {std::abs(a), freq + dphi * rate / (2.0 * std::numbers::pi * half)};
}

TEST(ResamplerTone, KeepsFrequencyAndLevelAtTwelveKilohertz) {
    for (std::uint32_t rate : {44100u, 48000u}) {
        for (double freq : {317.0, 1000.0, 2750.0}) {
            qv::Resampler r(rate);
            const auto out = feed_in_blocks(r, sine(rate * 2, freq, 0.5, rate), {441, 1000});
            // Two seconds give close to 24000 outputs; this guards the window of 1000 + 12000
            // taken below.
            ASSERT_GT(out.size(), 22000u);
            // Past the filter's start-up; a whole number of seconds' worth of cycles is not needed.
            const auto fit = fit_tone(std::span(out).subspan(1000, 12000), freq, 12000.0);
            EXPECT_NEAR(fit.freq, freq, 0.01) << rate << " " << freq;
            EXPECT_NEAR(fit.amplitude, 0.5, 0.5 * 0.03) << rate << " " << freq;
            // No time shift: the output follows the input's phase.
            const double phase = 2.0 * std::numbers::pi * freq * 1000.0 / 12000.0;
            EXPECT_NEAR(out[1000 + 3], 0.5 * std::sin(phase + 2.0 * std::numbers::pi * freq * 3.0 / 12000.0),
                        0.02);
        }
    }
}

TEST(ResamplerTone, RemovesWhatWouldAlias) {
    qv::Resampler r(48000);
    // 7000 Hz lies above half the output rate and would fold down to 5000 Hz. Unfiltered its RMS
    // would be about 0.35, so the limit asks for roughly 51 dB of suppression.
    const auto out = r.process(sine(48000, 7000.0, 0.5, 48000.0));
    double power = 0.0;
    for (std::size_t i = 1000; i < out.size(); ++i) power += out[i] * out[i];
    EXPECT_LT(std::sqrt(power / (out.size() - 1000)), 1e-3);
}

TEST(ResamplerTone, ConstantInputKeepsUnitGainOnceInsideTheStream) {
    qv::Resampler r(44100);
    const auto out = r.process(std::vector<float>(20000, 1.0f));
    EXPECT_LT(out[0], 0.9f);  // half the filter lies before the stream
    // Half the filter is 129 inputs, or about 35 outputs at 44100 Hz, so from 40 on it lies wholly
    // inside the stream.
    for (std::size_t i = 40; i < out.size(); ++i) ASSERT_NEAR(out[i], 1.0f, 1e-5f) << i;
}

// Output n stands for input position 4n: an in-band FT8 signal at 48 kHz comes
// out as its own every fourth sample.
TEST(ResamplerTone, FourTimesFasterSignalComesOutAsEveryFourthSample) {
    std::array<std::uint8_t, qv::kFt8Symbols> tones{};
    // Steps of 5 modulo 8 run through all eight tones: 0, 5, 2, 7, 4, 1, 6, 3.
    for (std::size_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<std::uint8_t>((i * 5) % 8);
    const auto fast = qv::synth_ft8(tones, 1500.0, 0.5f, 0.5, 48000);
    qv::Resampler r(48000);
    const auto converted = r.process(fast);
    ASSERT_EQ(converted.size(), 180000u - 35);  // 4n + 141 < 720000
    float worst = 0.0f;
    // No start-up is skipped here, because the signal begins 0.5 s in and the filter starts on
    // silence.
    for (std::size_t n = 0; n < converted.size(); ++n)
        worst = std::max(worst, std::fabs(converted[n] - fast[4 * n]));
    EXPECT_LT(worst, 2e-3f);
}

TEST(WaterfallRows, RowIsMadeAtTheTwoThousandFortyEighthSample) {
    qv::WaterfallFft wf;
    const auto x = noise(4095, 5);
    EXPECT_TRUE(wf.push(std::span(x).first(2047)).empty());
    EXPECT_EQ(wf.push(std::span(x).subspan(2047, 1)).size(), 1u);
    // Pending was emptied: another 2047 make no row.
    EXPECT_TRUE(wf.push(std::span(x).subspan(2048, 2047)).empty());
}

TEST(WaterfallRows, BigBlockStepsByTwentyFourHundred) {
    auto x = noise(4800, 6);
    qv::WaterfallFft wf;
    const auto rows = wf.push(x);
    ASSERT_EQ(rows.size(), 2u);
    qv::WaterfallFft first, second;
    // A fresh object given just those 2048 samples must produce the same row, which shows where
    // each window lies.
    EXPECT_EQ(rows[0], first.push(std::span(x).first(2048)).at(0));
    EXPECT_EQ(rows[1], second.push(std::span(x).subspan(2400, 2048)).at(0));
    // The 352 samples after the second window are gone. Had they been kept, 352 + 2047 would be
    // enough for another row.
    EXPECT_TRUE(wf.push(std::span(x).first(2047)).empty());

    // Small blocks: rows start every 2048 samples.
    qv::WaterfallFft streamed;
    std::size_t count = 0;
    const auto y = noise(8192, 7);
    for (std::size_t at = 0; at < y.size(); at += 256)
        count += streamed.push(std::span(y).subspan(at, 256)).size();
    // Tells the two spacings apart: 8192 / 2048 is four rows, while steps of 2400 would fit three.
    EXPECT_EQ(count, 4u);
}

TEST(WaterfallRows, LevelsOfSilenceAndOfABinCentredSine) {
    qv::WaterfallFft wf;
    const auto silent = wf.push(std::vector<float>(2048, 0.0f));
    ASSERT_EQ(silent.size(), 1u);
    // Silence has no finite level in decibels and must still read as 0 in every bin.
    for (auto b : silent[0]) ASSERT_EQ(b, 0);

    // Bin 256 is centred on 1500 Hz: -46.02 dB reads as 188.
    const auto rows = wf.push(sine(2048, 1500.0, 0.01, 12000.0));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][256], 188);
    EXPECT_LT(rows[0][200], 60);
    // 40 dB louder than before, which reaches the top of the byte.
    EXPECT_EQ(wf.push(sine(2048, 1500.0, 1.0, 12000.0)).at(0)[256], 255);
}

}  // namespace
