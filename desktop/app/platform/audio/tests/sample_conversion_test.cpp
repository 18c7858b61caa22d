/*
 * Pins down the arithmetic between device samples and floats, and the folding of interleaved
 * channels into one. Results are compared exactly, so a change of scale, rounding or order of
 * addition shows here. Input divides by 32768 while output multiplies by 32767, so a round trip
 * need not give the same number back: 32767 returns as 32766.
 */
#include "sample_conversion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace wyr {
namespace {

TEST(SampleConversion, DeviceValuesInUseTheScaleOf32768) {
    struct Case {
        std::int16_t i16;
        float expected;
    };
    // A float holds 32767 / 32768 = 0.999969482421875 exactly, so plain equality works. Only the
    // negative end reaches full scale.
    for (const Case& c : {Case{-32768, -1.0f}, Case{0, 0.0f}, Case{32767, 0.999969482421875f}}) {
        EXPECT_EQ(sample_from_i16(c.i16), c.expected) << c.i16;
    }
    struct UnsignedCase {
        std::uint16_t u16;
        float expected;
    };
    // The unsigned form is the signed one shifted by 32768: 65535 - 32768 = 32767, then the same
    // division.
    for (const UnsignedCase& c :
         {UnsignedCase{0, -1.0f}, UnsignedCase{32768, 0.0f}, UnsignedCase{65535, 0.999969482421875f}}) {
        EXPECT_EQ(sample_from_u16(c.u16), c.expected) << c.u16;
    }
}

TEST(SampleConversion, OutputUsesTheScaleOf32767ClampedAndTruncatedTowardZero) {
    struct Case {
        float s;
        std::int16_t i16;
        std::uint16_t u16;
    };
    // The clamp acts on the scaled value: -1.5 reaches -32768 although -1.0 gives only -32767. The
    // unsigned result is truncated after the shift and not derived from the signed one: -0.5 gives
    // -16383.5 + 32768 = 16384.5, hence 16384 and not 16385.
    const Case cases[] = {
        {1.0f, 32767, 65535},
        {-1.0f, -32767, 1},
        {1.5f, 32767, 65535},
        {-1.5f, -32768, 0},
        {0.5f, 16383, 49151},
        {-0.5f, -16383, 16384},
        {0.99999f, 32766, 65534},
        {0.0f, 0, 32768},
        {std::numeric_limits<float>::quiet_NaN(), 0, 32768},  // no value: silence, not undefined
        {std::numeric_limits<float>::infinity(), 32767, 65535},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sample_to_i16(c.s), c.i16) << c.s;
        EXPECT_EQ(sample_to_u16(c.s), c.u16) << c.s;
    }
}

TEST(SampleConversion, ChannelSelectionIsComparedExactly) {
    struct Case {
        std::string selection;
        float expected;  // from the stereo frame (0.5, -0.25)
    };
    // Only the exact texts "mix" and "right" choose something other than the first channel. The
    // mix here is (0.5 - 0.25) / 2 = 0.125.
    const Case cases[] = {
        {"mix", 0.125f},
        {"right", -0.25f},
        {"left", 0.5f},
        {"", 0.5f},
        {"Right", 0.5f},  // the builder lower-cases; an unlowered text is just another
                          // selection
        {"both", 0.5f},
    };
    const std::vector<float> frame = {0.5f, -0.25f};
    for (const Case& c : cases) {
        EXPECT_EQ(downmix_to_mono(frame, 2, c.selection), std::vector<float>{c.expected}) << c.selection;
    }
}

TEST(SampleConversion, OneChannelGivesItsValueWithEverySelection) {
    const std::vector<float> mono = {0.5f, -0.25f, 0.75f};
    for (const char* selection : {"mix", "right", "left", ""}) {
        EXPECT_EQ(downmix_to_mono(mono, 1, selection), mono) << selection;
    }
}

TEST(SampleConversion, MixIsTheMeanOfTheFrameInChannelOrder) {
    const std::vector<float> frames = {0.1f, 0.2f, 0.3f, -1.0f, 0.0f, 1.0f};
    // Added in channel order, because another order may round differently and the comparison is
    // exact.
    const float first = (0.1f + 0.2f + 0.3f) / 3.0f;
    EXPECT_EQ(downmix_to_mono(frames, 3, "mix"), (std::vector<float>{first, 0.0f}));
    // With three channels "right" still means the second one, not the last.
    EXPECT_EQ(downmix_to_mono(frames, 3, "right"), (std::vector<float>{0.2f, 0.0f}));
}

TEST(SampleConversion, ATrailingPartialFrameCountsAsAFrame) {
    struct Case {
        std::vector<float> values;
        std::size_t channels;
        const char* selection;
        std::vector<float> expected;
    };
    // The frame count rounds up: five values in frames of three make two frames. The mean divides
    // by the values present, so the short frame gives (0.5 + 0.25) / 2 = 0.375 and not a third of
    // the sum.
    const Case cases[] = {
        // The short frame of one value gives it whatever the selection.
        {{0.5f, -0.25f, 0.75f}, 2, "right", {-0.25f, 0.75f}},
        {{0.5f, -0.25f, 0.75f}, 2, "mix", {0.125f, 0.75f}},
        // A short frame of two of three channels: its second value, or the mean of the two.
        {{0.0f, 0.0f, 0.0f, 0.5f, 0.25f}, 3, "right", {0.0f, 0.25f}},
        {{0.0f, 0.0f, 0.0f, 0.5f, 0.25f}, 3, "mix", {0.0f, 0.375f}},
        {{}, 2, "mix", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frame_count(c.values.size(), c.channels), c.expected.size());
        EXPECT_EQ(downmix_to_mono(c.values, c.channels, c.selection), c.expected)
            << c.values.size() << " values, " << c.channels << " channels, " << c.selection;
    }
}

TEST(SampleConversion, DownmixIntoWritesOneValuePerFrameAndNoMore) {
    const std::vector<float> stereo = {0.5f, -0.25f, 0.75f, 0.25f};
    // Room for four values but only two frames: the last two entries must keep their 9.0.
    std::vector<float> out(4, 9.0f);
    downmix_into(stereo, 2, channel_choice("right"), out);
    EXPECT_EQ(out, (std::vector<float>{-0.25f, 0.25f, 9.0f, 9.0f}));
}

}  // namespace
}  // namespace wyr
