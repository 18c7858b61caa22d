/*
 * Tests the FT8 and FT4 signal generator: slot length, placement, ramps, frequency, refused rates
 * and its error function. The layout and placement tests rebuild expected samples as the sine of
 * the phase track times ramp and amplitude, with the phase taken from the gfsk_phase functions. A
 * wrong phase would pass unnoticed there, so the frequency tests measure the phase tracks on their
 * own. Both kinds of test share two fixed tone sequences.
 */
#include "qv/synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

using qv::kFt4Symbols;
using qv::kFt8Symbols;

// Five symbols add 15 + 1 = 16, a multiple of both moduli used here, so the pattern repeats after
// five: 0, 3, 6, 1, 4 for modulus 8 and 0, 3, 2, 1, 0 for modulus 4. The second therefore also has
// the same tone twice in a row.
template <std::size_t N>
std::array<std::uint8_t, N> stepping_tones(int modulus) {
    std::array<std::uint8_t, N> tones{};
    for (std::size_t i = 0; i < N; ++i) tones[i] = static_cast<std::uint8_t>((i * 3 + i / 5) % modulus);
    return tones;
}

const auto kFt8Tones = stepping_tones<kFt8Symbols>(8);
const auto kFt4Tones = stepping_tones<kFt4Symbols>(4);

struct Layout {
    bool ft4;
    std::uint32_t rate;
    // 15 s of samples for FT8 and 7.5 s for FT4, such as 7.5 * 44100 = 330750.
    std::size_t slot_len;
    // At 44100 Hz an FT4 symbol lasts 2116.8 samples, yet 105 of them make a whole 222264.
    std::size_t tx_len;
    // An eighth of a symbol, rounded down: 1920 / 8 = 240 for FT8 at 12000 Hz, 2116.8 / 8 = 264.6
    // gives 264 for FT4 at 44100 Hz.
    std::size_t ramp;
};

// Rises from 0 at x = 0 through 0.5 at half the ramp to 1 at x = ramp.
double raised_cosine(double x, std::size_t ramp) {
    return (1.0 - std::cos(std::numbers::pi * x / ramp)) / 2.0;
}

class SynthLayout : public ::testing::TestWithParam<Layout> {};

// Length of the buffer and of the transmission, where it sits, its ramps, and
// that it is amplitude x sin(phase) in between.
TEST_P(SynthLayout, PlacesRampedTransmissionInsideSlot) {
    const Layout& c = GetParam();
    constexpr float amp = 0.7f;
    constexpr double f0 = 1234.5;
    const auto slot = c.ft4 ? qv::synth_ft4(kFt4Tones, f0, amp, 0.5, c.rate)
                            : qv::synth_ft8(kFt8Tones, f0, amp, 0.5, c.rate);
    const auto phase =
        c.ft4 ? qv::gfsk_phase_ft4(kFt4Tones, f0, c.rate) : qv::gfsk_phase_ft8(kFt8Tones, f0, c.rate);
    ASSERT_EQ(slot.size(), c.slot_len);
    ASSERT_EQ(phase.size(), c.tx_len);
    // The 0.5 s offset passed to the synthesiser, in samples.
    const std::size_t start = c.rate / 2;
    const std::size_t len = c.tx_len;
    const std::size_t ramp = c.ramp;

    for (std::size_t i = 0; i < slot.size(); ++i) {
        ASSERT_LE(std::fabs(slot[i]), amp) << i;
        if (i < start || i >= start + len) {
            ASSERT_EQ(slot[i], 0.0f) << i;
        }
    }
    EXPECT_EQ(slot[start], 0.0f);
    // The ramp's first step is tiny but not zero, so this fails if the transmission begins a
    // sample late.
    EXPECT_NE(slot[start + 1], 0.0f);
    for (std::size_t i = 0; i < len; ++i) {
        double envelope = 1.0;
        if (i < ramp) {
            envelope = raised_cosine(static_cast<double>(i), ramp);
        } else if (i + ramp >= len) {
            // The fall begins at i = len - ramp. There FT8 has x = ramp and is still at full
            // level, while FT4 is already one step down at ramp - 1.
            envelope = raised_cosine(static_cast<double>(len - i - (c.ft4 ? 1 : 0)), ramp);
        }
        ASSERT_NEAR(slot[start + i], std::sin(phase[i]) * envelope * amp, 1e-6) << i;
    }
    // FT4 ends on an exact zero; FT8's last sample keeps the first step of its ramp.
    if (c.ft4) {
        EXPECT_EQ(slot[start + len - 1], 0.0f);
    } else {
        EXPECT_NEAR(slot[start + len - 1], std::sin(phase[len - 1]) * raised_cosine(1.0, ramp) * amp, 1e-7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SynthLayout,
    ::testing::Values(Layout{false, 12000, 180000, 151680, 240}, Layout{false, 44100, 661500, 79 * 7056, 882},
                      Layout{false, 48000, 720000, 79 * 7680, 960}, Layout{true, 12000, 90000, 60480, 72},
                      Layout{true, 44100, 330750, 222264, 264}, Layout{true, 48000, 360000, 241920, 288}));

// Frequency between samples i and i + 1 of a phase track.
double frequency_at(const std::vector<double>& phase, std::size_t i, std::uint32_t rate) {
    // Needs i + 1 inside the track and a phase that keeps growing: one wrapped at a full turn
    // would show a negative jump here.
    return (phase[i + 1] - phase[i]) * rate / (2.0 * std::numbers::pi);
}

TEST(SynthFrequency, SymbolCentresSitOnTheirTones) {
    constexpr double f0 = 1000.0;
    for (std::uint32_t rate : {12000u, 44100u, 48000u}) {
        SCOPED_TRACE(rate);
        const auto ft8 = qv::gfsk_phase_ft8(kFt8Tones, f0, rate);
        const std::size_t nsps = ft8.size() / kFt8Symbols;
        for (std::size_t s = 0; s < kFt8Symbols; ++s) {
            // Tones are 6.25 Hz apart, so tone 3 is expected at 1018.75 Hz. The frequency is read
            // mid-symbol because the smoothed pulse glides between tones around the symbol edges.
            EXPECT_NEAR(frequency_at(ft8, s * nsps + nsps / 2 - 1, rate), f0 + 6.25 * kFt8Tones[s], 0.05)
                << s;
        }
        const auto ft4 = qv::gfsk_phase_ft4(kFt4Tones, f0, rate);
        for (std::size_t s = 0; s < kFt4Symbols; ++s) {
            // The step from sample i to i + 1 is the frequency at the centre of sample i.
            const auto i = static_cast<std::size_t>(std::lround((s + 0.5) * 0.048 * rate - 0.5));
            EXPECT_NEAR(frequency_at(ft4, i, rate), f0 + 12000.0 / 576.0 * kFt4Tones[s], 0.05) << s;
        }
    }
}

TEST(SynthFrequency, AllZeroTonesGiveSteadySineAtBase) {
    const std::array<std::uint8_t, kFt8Symbols> zeros{};
    const auto phase = qv::gfsk_phase_ft8(zeros, 1500.0, 12000);
    // An eighth of a turn per sample. The track starts at one step, not at zero, so sample i has
    // phase step * (i + 1).
    const double step = 2.0 * std::numbers::pi * 1500.0 / 12000.0;
    EXPECT_NEAR(phase[0], step, 1e-12);
    for (std::size_t i = 1; i < phase.size(); ++i) ASSERT_NEAR(phase[i] - phase[i - 1], step, 1e-9) << i;
    const auto slot = qv::synth_ft8(zeros, 1500.0, 0.5f, 0.0, 12000);
    // Stays clear of the 240-sample ramps at both ends. The stride of 97 is one more than a
    // multiple of 8, so the checks visit all eight points of the cycle.
    for (std::size_t i = 240; i < 151680 - 240; i += 97) {
        ASSERT_NEAR(slot[i], 0.5 * std::sin(step * static_cast<double>(i + 1)), 1e-5) << i;
    }
}

TEST(SynthPlacement, OffsetsOutsideTheSlotClipTheTransmission) {
    const auto phase = qv::gfsk_phase_ft8(kFt8Tones, 1000.0, 12000);
    // Starts at 14 * 12000 = 168000, which leaves room for 12000 samples; the slot's last one is
    // therefore phase[11999], well past the ramp.
    const auto late = qv::synth_ft8(kFt8Tones, 1000.0, 1.0f, 14.0, 12000);
    ASSERT_EQ(late.size(), 180000u);
    EXPECT_EQ(late[168000 - 1], 0.0f);
    EXPECT_FLOAT_EQ(late.back(), static_cast<float>(std::sin(phase[11999])));

    // The first 12000 samples fall before the slot and are dropped, so the signal enters at full
    // level and ends at 151680 - 12000.
    const auto early = qv::synth_ft8(kFt8Tones, 1000.0, 1.0f, -1.0, 12000);
    EXPECT_FLOAT_EQ(early[0], static_cast<float>(std::sin(phase[12000])));
    EXPECT_EQ(early[151680 - 12000], 0.0f);
    EXPECT_NE(early[151680 - 12000 - 1], 0.0f);

    // Not-a-number reads as 0 s; an offset past the slot leaves it silent.
    const auto at_zero = qv::synth_ft8(kFt8Tones, 1000.0, 1.0f, std::nan(""), 12000);
    EXPECT_FLOAT_EQ(at_zero[1],
                    static_cast<float>(std::sin(phase[1]) * (1.0 - std::cos(std::numbers::pi / 240)) / 2.0));
    // 15 s is exactly the first position past the slot; 1e300 s is far beyond what a sample index
    // can hold.
    for (double offset : {15.0, 1e300}) {
        const auto silent = qv::synth_ft8(kFt8Tones, 1000.0, 1.0f, offset, 12000);
        EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float x) { return x == 0.0f; })) << offset;
    }
}

TEST(SynthRates, RatesOutsideTheSupportedRangeAreRefused) {
    for (std::uint32_t rate : {0u, 3000u, 7999u, 192001u}) {
        EXPECT_THROW(qv::synth_ft8(kFt8Tones, 1000.0, 0.5f, 0.5, rate), std::invalid_argument) << rate;
        EXPECT_THROW(qv::synth_ft4(kFt4Tones, 1000.0, 0.5f, 0.5, rate), std::invalid_argument) << rate;
    }
    // The limits themselves are accepted: 15 * 8000 and 7.5 * 192000 samples.
    EXPECT_EQ(qv::synth_ft8(kFt8Tones, 1000.0, 0.5f, 0.5, 8000).size(), 120000u);
    EXPECT_EQ(qv::synth_ft4(kFt4Tones, 1000.0, 0.5f, 0.5, 192000).size(), 1440000u);
    try {
        qv::synth_ft8(kFt8Tones, 1000.0, 0.5f, 0.5, 4000);
        ADD_FAILURE() << "4000 Hz accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "unsupported sample rate 4000 Hz (supported: 8000 to 192000 Hz)");
    }
}

TEST(SynthErf, MatchesLibraryErfOnBothBranches) {
    for (double z : {0.0, 0.1, 0.7, 1.5, 1.999, 2.0, 2.5, 4.0, 8.0}) {
        EXPECT_NEAR(qv::gfsk_erf(z), std::erf(z), 2e-7) << z;
        // Odd symmetry is asked for exactly, unlike the value itself; zeros of opposite sign still
        // compare equal.
        EXPECT_EQ(qv::gfsk_erf(-z), -qv::gfsk_erf(z)) << z;
    }
}

}  // namespace
