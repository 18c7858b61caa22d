/*
 * Checks the alert sounds as plain numbers, without an audio device: the tones behind each name,
 * the samples made from them, the volume curve and the change of sample rate. The expected lengths
 * correspond to 44100 samples a second.
 */
#include "alert_sounds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace wyr {
namespace {

float peak(const std::vector<float>& samples) {
    float p = 0.0f;
    for (float s : samples) p = std::max(p, std::abs(s));
    return p;
}

TEST(AlertTones, EachSoundHasItsLengthAndLoudness) {
    struct Case {
        const char* sound;
        std::size_t samples;
        std::size_t tones;
    };
    const Case cases[] = {
        {"ding", 26460, 1},  // 0.45 s and the 0.15 s tail
        {"beep", 26460, 1},  // any other name is the same beep
        {"blip", 9702, 1},  {"fanfare", 47186, 4}, {"chime", 32193, 2},
        {"rise", 30429, 3}, {"alarm", 33075, 4},
    };
    for (const Case& c : cases) {
        const auto tones = alert_tones(c.sound);
        EXPECT_EQ(tones.size(), c.tones) << c.sound;
        // At 44100 Hz the 0.15 s tail is 6615 samples, so the last 6000 checked below lie wholly
        // inside it.
        const std::vector<float> samples = synthesise_tones(tones);
        EXPECT_EQ(samples.size(), c.samples) << c.sound;
        // The tail is silent.
        EXPECT_TRUE(std::all_of(samples.end() - 6000, samples.end(), [](float s) { return s == 0.0f; }))
            << c.sound;
    }
    // The blip's one tone at amplitude 0.6: fundamental 0.8 and harmonic 0.15 of it, decaying.
    const float blip = peak(synthesise_tones(alert_tones("blip")));
    EXPECT_GT(blip, 0.35f);
    // Fundamental and harmonic together can reach at most 0.8 + 0.15 = 0.95 of the amplitude, here
    // 0.57.
    EXPECT_LT(blip, 0.6f * 0.95f);
    EXPECT_EQ(alert_tones("ding").front().freq_hz, 1046.5);
}

TEST(AlertTones, AToneStartsWithinAFewMillisecondsAndDecays) {
    const std::vector<float> ding = synthesise_tones(alert_tones("ding"));
    EXPECT_EQ(ding[0], 0.0f);
    // Loudness over 441 samples, which is 10 ms.
    const auto rms = [&](std::size_t from) {
        double sum = 0;
        for (std::size_t i = from; i < from + 441; ++i) sum += ding[i] * ding[i];
        return std::sqrt(sum / 441);
    };
    EXPECT_GT(rms(441), 0.3);             // 10 ms in
    EXPECT_LT(rms(18000), rms(441) / 5);  // 0.4 s in, well down
}

TEST(AlertGain, FollowsTheVolumeToThePowerOneAndAHalf) {
    struct Case {
        double volume, gain;
    };
    // The gain is (volume / 100)^1.5, held between 0 and 1: 25 gives 0.25^1.5 = 0.125, while 150
    // stays at 1. NaN is checked apart and must give silence.
    const Case cases[] = {{60, 0.464758}, {100, 1.0}, {150, 1.0}, {0, 0.0}, {-5, 0.0}, {25, 0.125}};
    for (const Case& c : cases) EXPECT_NEAR(alert_gain(c.volume), c.gain, 1e-6) << c.volume;
    EXPECT_EQ(alert_gain(std::nan("")), 0.0);
}

TEST(AlertRate, StretchesByLinearInterpolation) {
    const std::vector<float> ramp = {0.0f, 1.0f, 2.0f, 3.0f};
    // Output sample n is read at position n / 2 of the ramp: sample 3 lies at 1.5. The last lies
    // at 3.5, past the final input sample, and so repeats 3.
    EXPECT_EQ(stretch_to_rate(ramp, 1000, 2000), (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3}));
    EXPECT_EQ(stretch_to_rate(ramp, 2000, 1000), (std::vector<float>{0, 2}));
    EXPECT_EQ(stretch_to_rate(ramp, 1000, 1000), ramp);
    EXPECT_TRUE(stretch_to_rate({}, 22050, 48000).empty());
    // A 22050 Hz file on a 48000 Hz device: floor(n × 48000 / 22050) samples.
    EXPECT_EQ(stretch_to_rate(std::vector<float>(22051, 0.5f), 22050, 48000).size(), 48002u);
}

}  // namespace
}  // namespace wyr
