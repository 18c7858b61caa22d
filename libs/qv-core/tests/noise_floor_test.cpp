#include "qv/noise_floor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace qv {
namespace {

constexpr std::size_t kSlot = 180000;
// A tone correlation over 1920 samples of white noise of variance s^2 has mean power 1920 s^2.
constexpr double kSymbol = 1920.0;

double db(double x) {
    return 10.0 * std::log10(x);
}

std::vector<float> white_noise(double sigma, unsigned seed, std::size_t n = kSlot) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, sigma);
    std::vector<float> out(n);
    for (float& x : out) x = static_cast<float>(gauss(rng));
    return out;
}

// The floor lies at a stretch's quietest bins, which in white noise sit about
// half a decibel under the mean.
TEST(NoiseFloor, WhiteNoiseReadsItsPowerAcrossTheBand) {
    const double sigma = 0.3;
    const NoiseFloor floor(white_noise(sigma, 1));
    for (double f : {100.0, 300.0, 1000.0, 2000.0, 3400.0, 3900.0}) {
        ASSERT_TRUE(floor.tone_noise_at(f + 3.5 * 6.25).has_value()) << f;
        EXPECT_NEAR(db(*floor.tone_noise_at(f + 3.5 * 6.25)), db(kSymbol * sigma * sigma) - 0.5, 0.5) << f;
    }
}

TEST(NoiseFloor, ReadsTheToneCorrelationsOfTheFrameLengthAsked) {
    // FT4's symbol: 576 samples, bins of 20.8 Hz.
    const double sigma = 0.3;
    const NoiseFloor floor(white_noise(sigma, 5, kSlot / 2), 576);
    for (double f : {300.0, 1500.0, 3000.0})
        EXPECT_NEAR(db(*floor.tone_noise_at(f)), db(576.0 * sigma * sigma) - 0.5, 0.5) << f;
}

TEST(NoiseFloor, FollowsNoiseThatFallsAcrossTheBand) {
    // First-order low-pass noise: y[n] = x[n] + a y[n-1] has the power density
    // s^2 / |1 - a e^(-jw)|^2 per unit of white density.
    const double a = 0.6, sigma = 1.0;
    std::vector<float> noise = white_noise(sigma, 2);
    double y = 0.0;
    for (float& x : noise) x = static_cast<float>(y = x + a * y);
    const NoiseFloor floor(noise);
    for (double f : {400.0, 1200.0, 2000.0, 2800.0}) {
        const double w = 2.0 * std::numbers::pi * (f + 3.5 * 6.25) / 12000.0;
        const double density = sigma * sigma / (1.0 + a * a - 2.0 * a * std::cos(w));
        EXPECT_NEAR(db(*floor.tone_noise_at(f + 3.5 * 6.25)), db(kSymbol * density), 1.0) << f;
    }
}

TEST(NoiseFloor, StrongSignalsDoNotRaiseTheFloor) {
    const double sigma = 0.1;
    std::vector<float> slot = white_noise(sigma, 3);
    // A busy band: every 150 Hz a carrier 10 dB above the noise in 2500 Hz,
    // stepping through eight tones 6.25 Hz apart one symbol each, like FT8.
    const double amplitude = sigma * std::sqrt(2.0 * 10.0 * 2500.0 / 6000.0);
    for (double base = 300.0; base < 3000.0; base += 150.0) {
        double phase = 0.0;
        for (std::size_t i = 0; i < slot.size(); ++i) {
            slot[i] += static_cast<float>(amplitude * std::sin(phase));
            phase += 2.0 * std::numbers::pi * (base + 6.25 * static_cast<double>((i / 1920) % 8)) / 12000.0;
        }
    }
    const NoiseFloor floor(slot);
    // (The abrupt tone steps splatter more than GFSK would.)
    for (double f : {500.0, 1500.0, 2500.0})
        EXPECT_NEAR(db(*floor.tone_noise_at(f + 3.5 * 6.25)), db(kSymbol * sigma * sigma), 3.0) << f;
}

TEST(NoiseFloor, SilenceAndTooShortAudioGiveNoFloor) {
    EXPECT_FALSE(NoiseFloor(std::vector<float>(kSlot, 0.0f)).tone_noise_at(1000.0).has_value());
    EXPECT_FALSE(NoiseFloor(white_noise(1.0, 4, 1000)).tone_noise_at(1000.0).has_value());
    EXPECT_FALSE(NoiseFloor(std::vector<float>{}).tone_noise_at(1000.0).has_value());
}

}  // namespace
}  // namespace qv
