// FT4 reference phase and signal subtraction.
#include "qv/ft4.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "ft4_test_slots.hpp"
#include "qv/synth.hpp"

namespace qv {
namespace {

Ft4Tones random_tones(unsigned seed) {
    std::mt19937 rng(seed);
    Ft4Tones tones{};
    for (auto& t : tones) t = static_cast<std::uint8_t>(rng() % 4);
    return tones;
}

// amplitude * cos(reference phase + offset) placed at start, clipped to the buffer.
std::vector<float> render(const Ft4Tones& tones, double freq_hz, std::int64_t start, double amplitude,
                          double offset) {
    std::vector<float> out(kFt4SlotSamples, 0.0f);
    const std::vector<double> phases = ft4_reference_wave(tones, freq_hz);
    for (std::size_t i = 0; i < phases.size(); ++i) {
        const std::int64_t at = start + static_cast<std::int64_t>(i);
        if (at >= 0 && at < static_cast<std::int64_t>(out.size())) {
            out[static_cast<std::size_t>(at)] = static_cast<float>(amplitude * std::cos(phases[i] + offset));
        }
    }
    return out;
}

std::vector<float> noise(double sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(sigma));
    std::vector<float> out(kFt4SlotSamples);
    for (float& x : out) x = gauss(rng);
    return out;
}

double energy_of_difference(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum;
}

double energy(const std::vector<float>& a) {
    return energy_of_difference(a, std::vector<float>(a.size(), 0.0f));
}

TEST(Ft4ReferenceWave, ZeroTonesGiveASteadyCarrier) {
    const std::vector<double> phases = ft4_reference_wave(Ft4Tones{}, 1000.0);
    ASSERT_EQ(phases.size(), kFt4SpanSamples);
    for (std::size_t i = 0; i < phases.size(); i += 1111) {
        EXPECT_NEAR(phases[i], 2.0 * std::numbers::pi * 1000.0 * i / 12000.0, 1e-6) << i;
    }
}

TEST(Ft4ReferenceWave, MatchesTheTransmitPhaseTrack) {
    const Ft4Tones tones = random_tones(1);
    const std::vector<double> reference = ft4_reference_wave(tones, 1234.5);
    const std::vector<double> transmit = gfsk_phase_ft4(tones, 1234.5, 12000);
    ASSERT_EQ(reference.size(), transmit.size());
    for (std::size_t i = 0; i < reference.size(); ++i) ASSERT_NEAR(reference[i], transmit[i], 1e-6) << i;
}

TEST(SubtractFt4, CleanSignalIsRemoved) {
    const Ft4Tones tones = random_tones(2);
    const std::vector<float> signal = render(tones, 1500.0, 6000, 0.5, 1.3);
    std::vector<float> buffer = signal;
    subtract_ft4(buffer, 6000, 1500.0, tones);
    EXPECT_LT(energy(buffer), 1e-4 * energy(signal));
}

TEST(SubtractFt4, SignalInNoiseIsRemovedAndTheNoiseKept) {
    const Ft4Tones tones = ft4_testing::tones_of("CQ K1ABC FN42");
    const std::vector<float> background = noise(1.0, 3);
    std::vector<float> buffer = background;
    ft4_testing::add_signal(buffer, {"CQ K1ABC FN42", 1000.0, 0.0, 0.0});
    const std::vector<float> with_signal = buffer;
    subtract_ft4(buffer, 6000, 1000.0, tones);
    EXPECT_LT(energy_of_difference(buffer, background), 0.02 * energy_of_difference(with_signal, background));
}

// The decoder places frames to nine audio samples; the subtraction finds
// the signal within half that of the start it is given.
TEST(SubtractFt4, SignalAFewSamplesOffTheGivenStartIsRemoved) {
    const Ft4Tones tones = random_tones(8);
    for (const std::int64_t off : {std::int64_t{-4}, std::int64_t{-2}, std::int64_t{3}, std::int64_t{4}}) {
        SCOPED_TRACE(off);
        const std::vector<float> signal = render(tones, 1500.0, 6000 + off, 0.5, 0.7);
        std::vector<float> buffer = signal;
        subtract_ft4(buffer, 6000, 1500.0, tones);
        EXPECT_LT(energy(buffer), 1e-4 * energy(signal));
    }
}

// A weak signal a few hertz from a strong one is left in place when the
// strong one is taken out, not measured as part of it.
TEST(SubtractFt4, WeakNeighbourAFewHertzAwayIsKept) {
    const Ft4Tones strong_tones = random_tones(9);
    const std::vector<float> strong = render(strong_tones, 1500.0, 6000, 1.0, 0.2);
    for (const double df : {-8.0, 6.0, 12.0}) {
        SCOPED_TRACE(df);
        const std::vector<float> weak = render(random_tones(10), 1500.0 + df, 6100, 0.05, 1.1);
        std::vector<float> buffer = strong;
        for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] += weak[i];
        subtract_ft4(buffer, 6000, 1500.0, strong_tones);
        EXPECT_LT(energy_of_difference(buffer, weak), 0.1 * energy(weak));
    }
}

TEST(SubtractFt4, SilenceStaysSilent) {
    std::vector<float> silence(kFt4SlotSamples, 0.0f);
    subtract_ft4(silence, 6000, 1000.0, random_tones(4));
    EXPECT_EQ(energy(silence), 0.0);
}

// Where the signal is absent the amplitudes are measured on noise alone, so
// the model takes out only noise's tiny share along the phase track.
TEST(SubtractFt4, AbsentSignalTakesAlmostNothing) {
    std::vector<float> buffer = noise(0.1, 5);
    const std::vector<float> before = buffer;
    subtract_ft4(buffer, 6000, 1000.0, random_tones(4));
    EXPECT_LT(energy_of_difference(buffer, before), 0.01 * energy(before));
}

// Spans that start before the buffer or run past its end are measured and
// removed on the part inside; samples outside the span are not touched.
TEST(SubtractFt4, SpanPartlyOutsideTheBuffer) {
    for (const std::int64_t start : {std::int64_t{-5000}, std::int64_t{50000}}) {
        SCOPED_TRACE(start);
        const Ft4Tones tones = random_tones(6);
        const std::vector<float> signal = render(tones, 700.0, start, 0.5, 0.4);
        const std::vector<float> background = noise(0.05, 7);
        std::vector<float> buffer = background;
        for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] += signal[i];
        subtract_ft4(buffer, start, 700.0, tones);
        EXPECT_LT(energy_of_difference(buffer, background), 0.02 * energy(signal));
        const std::int64_t span_end = start + static_cast<std::int64_t>(kFt4SpanSamples);
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(buffer.size()); ++i) {
            if (i < start || i >= span_end) {
                ASSERT_EQ(buffer[i], background[i]) << i;
            }
        }
    }
}

}  // namespace
}  // namespace qv
