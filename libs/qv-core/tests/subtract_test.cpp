#include "qv/subtract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "qv/synth.hpp"
#include "qv/thread_pool.hpp"

namespace qv {
namespace {

constexpr std::size_t kSlot = 180000;

std::array<std::uint8_t, 79> random_tones(unsigned seed) {
    std::mt19937 rng(seed);
    std::array<std::uint8_t, 79> tones{};
    for (auto& t : tones) t = static_cast<std::uint8_t>(rng() % 8);
    return tones;
}

// amplitude * sin(phase track + offset), placed at `start` (clipped to the buffer).
std::vector<float> render(const std::array<std::uint8_t, 79>& tones, double freq_hz, std::int64_t start,
                          double amplitude, double phase_offset) {
    std::vector<float> out(kSlot, 0.0f);
    const std::vector<double> phases = gfsk_phase_ft8(tones, freq_hz, 12000);
    for (std::size_t i = 0; i < phases.size(); ++i) {
        const std::int64_t at = start + static_cast<std::int64_t>(i);
        if (at >= 0 && at < static_cast<std::int64_t>(kSlot)) {
            out[static_cast<std::size_t>(at)] =
                static_cast<float>(amplitude * std::sin(phases[i] + phase_offset));
        }
    }
    return out;
}

std::vector<float> operator+(std::vector<float> a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i];
    return a;
}

double energy_of_difference(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum;
}

double energy(const std::vector<float>& a) {
    return energy_of_difference(a, std::vector<float>(a.size()));
}

std::vector<float> white_noise(double sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> gauss(0.0f, static_cast<float>(sigma));
    std::vector<float> out(kSlot);
    for (auto& x : out) x = gauss(rng);
    return out;
}

bool fit_and_apply(std::vector<float>& buffer, std::int64_t start, double freq_hz,
                   const std::array<std::uint8_t, 79>& tones) {
    const SignalFit fit = subtract_ft8(buffer, start, freq_hz, tones);
    return apply_ft8_subtraction(buffer, fit);
}

TEST(SubtractFt8, CleanSignalRefinesStartAndFrequencyAndIsRemoved) {
    const auto tones = random_tones(1);
    const std::vector<float> signal = render(tones, 1200.0, 6000, 0.5, 0.7);
    const SignalFit fit = subtract_ft8(signal, 6000 - 12, 1200.0 - 0.3, tones);
    EXPECT_EQ(fit.start, 6000);
    EXPECT_NEAR(fit.freq_hz, 1200.0, 1e-3);
    EXPECT_EQ(fit.phases.size(), kFt8SpanSamples);

    std::vector<float> buffer = signal;
    EXPECT_TRUE(apply_ft8_subtraction(buffer, fit));
    EXPECT_LT(energy(buffer), 1e-3 * energy(signal));
}

struct OffsetCase {
    std::int64_t start_error;
    double freq_error_hz;
};

class SubtractFt8Offsets : public ::testing::TestWithParam<OffsetCase> {};

// A signal in noise is removed from a decode whose start and frequency are a
// little off: what stays of it is far below its own energy.
TEST_P(SubtractFt8Offsets, NoisySignalIsRemoved) {
    const auto tones = random_tones(2);
    const std::vector<float> signal = render(tones, 1500.0, 7000, 0.1, 2.0);
    const std::vector<float> noise = white_noise(0.2, 3);
    std::vector<float> buffer = signal + noise;
    EXPECT_TRUE(
        fit_and_apply(buffer, 7000 + GetParam().start_error, 1500.0 + GetParam().freq_error_hz, tones));
    EXPECT_LT(energy_of_difference(buffer, noise), 0.02 * energy(signal));
}

INSTANTIATE_TEST_SUITE_P(Offsets, SubtractFt8Offsets,
                         ::testing::Values(OffsetCase{0, 0.0}, OffsetCase{-20, 0.4}, OffsetCase{30, -0.5},
                                           OffsetCase{-45, 0.0}, OffsetCase{8, 1.0}));

// Removing one signal leaves a neighbour almost untouched: one 25 Hz away
// (their tones coincide now and then) loses a few percent, one clear of the
// 50 Hz band next to nothing.
TEST(SubtractFt8, NeighbourIsLeftIntact) {
    struct Case {
        double spacing_hz;
        double damage_limit;
    };
    for (const Case c : {Case{25.0, 0.1}, Case{60.0, 0.005}}) {
        SCOPED_TRACE(c.spacing_hz);
        const auto tones = random_tones(4);
        const auto other_tones = random_tones(5);
        const std::vector<float> strong = render(tones, 1000.0, 6000, 1.0, 0.0);
        const std::vector<float> neighbour = render(other_tones, 1000.0 + c.spacing_hz, 6600, 0.3, 1.0);
        std::vector<float> buffer = strong + neighbour;
        EXPECT_TRUE(fit_and_apply(buffer, 6000, 1000.0, tones));
        EXPECT_LT(energy_of_difference(buffer, neighbour), c.damage_limit * energy(neighbour));
    }
}

// Two signals 3 Hz apart: the first fit takes part of the weaker one with
// it. Once the weaker one is out, the first one put back (exactly what was
// taken) and measured again leaves far less of either behind.
TEST(SubtractFt8, NeighbourMeasuredAgainLeavesLessOfBoth) {
    const auto tones = random_tones(9);
    const auto other_tones = random_tones(10);
    const std::vector<float> strong = render(tones, 1000.0, 6000, 1.0, 0.0);
    const std::vector<float> weak = render(other_tones, 1003.0, 6400, 0.3, 1.0);
    std::vector<float> buffer = strong + weak;
    SignalFit first = subtract_ft8(buffer, 6000, 1000.0, tones);
    ASSERT_TRUE(apply_ft8_subtraction(buffer, first));

    std::vector<float> undone = buffer;
    restore_ft8_subtraction(undone, first);
    EXPECT_LT(energy_of_difference(undone, strong + weak), 1e-9 * energy(strong));

    ASSERT_TRUE(fit_and_apply(buffer, 6400, 1003.0, other_tones));
    const double sequential = energy(buffer);
    restore_ft8_subtraction(buffer, first);
    remeasure_ft8_amplitudes(buffer, first);
    ASSERT_TRUE(apply_ft8_subtraction(buffer, first));
    EXPECT_LT(energy(buffer), 0.5 * sequential);
}

// A strong signal is subtracted to far below its power even when the start
// handed over is off by a few samples, which the symbols' power barely
// shows, and when its transmitter ramps it up and down at the frame's edges
// (here over 200 samples, not the model's own ramp).
TEST(SubtractFt8, StrongSignalOffStartOrRampedLeavesLittle) {
    struct Case {
        std::int64_t start_error;
        std::size_t ramp;
        double limit;  // of the leftover against the signal's energy
    };
    const auto tones = random_tones(15);
    const std::vector<float> noise = white_noise(0.003, 16);
    // Fitted to a whole symbol's power alone, these leave about -44 and -30 dB.
    for (const Case c : {Case{6, 0, 1e-6}, Case{-11, 0, 1e-6}, Case{3, 200, 2e-4}, Case{-14, 200, 2e-4}}) {
        SCOPED_TRACE(testing::Message() << "start error " << c.start_error << ", ramp " << c.ramp);
        std::vector<float> signal = render(tones, 1300.0, 7000, 1.0, 0.9);
        for (std::size_t k = 0; k < c.ramp; ++k) {
            const double rise =
                0.5 - 0.5 * std::cos(std::numbers::pi * (k + 0.5) / static_cast<double>(c.ramp));
            signal[7000 + k] *= static_cast<float>(rise);
            signal[7000 + kFt8SpanSamples - 1 - k] *= static_cast<float>(rise);
        }
        std::vector<float> buffer = signal + noise;
        EXPECT_TRUE(fit_and_apply(buffer, 7000 + c.start_error, 1300.0, tones));
        const double left = energy_of_difference(buffer, noise) / energy(signal);
        EXPECT_LT(left, c.limit);
    }
}

// The loops cut into ranges on a pool give the one-thread results bit for
// bit: fit, subtraction, restoring and measuring again, for a span inside
// the buffer and one its start cuts.
TEST(SubtractFt8, RangesOnThreadsMatchOneThreadExactly) {
    ThreadPool pool(3);
    const auto tones = random_tones(11);
    const auto other_tones = random_tones(12);
    for (const std::int64_t start : {std::int64_t{6000}, std::int64_t{-7000}}) {
        const std::vector<float> received = render(tones, 1000.0, start, 1.0, 0.4) +
                                            render(other_tones, 1004.0, 6300, 0.3, 1.0) +
                                            white_noise(0.2, 13);
        const auto run = [&](const SampleSplit& split) {
            std::vector<float> buffer = received;
            SignalFit fit = subtract_ft8(buffer, start + 10, 1000.2, tones, split);
            EXPECT_TRUE(apply_ft8_subtraction(buffer, fit, split));
            restore_ft8_subtraction(buffer, fit, split);
            remeasure_ft8_amplitudes(buffer, fit, split);
            EXPECT_TRUE(apply_ft8_subtraction(buffer, fit, split));
            return std::pair{fit, buffer};
        };
        const auto [one_fit, one_buffer] = run({});
        for (const std::size_t parts : {std::size_t{2}, std::size_t{7}}) {
            const auto [fit, buffer] = run({&pool, parts});
            EXPECT_EQ(fit.start, one_fit.start);
            EXPECT_EQ(fit.freq_hz, one_fit.freq_hz);
            EXPECT_EQ(fit.amplitudes, one_fit.amplitudes);
            EXPECT_EQ(buffer, one_buffer);
        }
    }
}

TEST(SubtractFt8, SilenceStaysSilentAndTiesKeepTheEarliestShift) {
    std::vector<float> buffer(kSlot, 0.0f);
    const auto tones = random_tones(6);
    const SignalFit fit = subtract_ft8(buffer, 5000, 1000.0, tones);
    // All shifts have power 0: the most negative one is kept, then the
    // refinement stops for lack of signal.
    EXPECT_EQ(fit.start, 5000 - 16);
    EXPECT_EQ(fit.freq_hz, 1000.0);
    EXPECT_FALSE(apply_ft8_subtraction(buffer, fit));
    EXPECT_EQ(energy(buffer), 0.0);
}

TEST(SubtractFt8, FitOfAbsentSignalChangesNothing) {
    const auto tones = random_tones(7);
    const std::vector<float> signal = render(tones, 900.0, 6000, 0.5, 0.0);
    const SignalFit fit = subtract_ft8(signal, 6000, 900.0, tones);
    std::vector<float> elsewhere = white_noise(0.1, 8);
    const std::vector<float> before = elsewhere;
    EXPECT_FALSE(apply_ft8_subtraction(elsewhere, fit));
    EXPECT_EQ(elsewhere, before);
}

// Spans that start before the buffer or run past its end are fitted and
// removed on the part inside; nothing outside the span is touched.
TEST(SubtractFt8, SpanPartlyOutsideTheBuffer) {
    for (const std::int64_t start : {std::int64_t{-20000}, std::int64_t{kSlot} - 100000}) {
        SCOPED_TRACE(start);
        const auto tones = random_tones(9);
        const std::vector<float> signal = render(tones, 1100.0, start, 0.5, 0.3);
        const std::vector<float> noise = white_noise(0.05, 10);
        std::vector<float> buffer = signal + noise;
        EXPECT_TRUE(fit_and_apply(buffer, start, 1100.0, tones));
        EXPECT_LT(energy_of_difference(buffer, noise), 0.02 * energy(signal));
        const std::int64_t span_first = std::max<std::int64_t>(start - 48, 0);
        const std::int64_t span_last =
            std::min<std::int64_t>(start + 48 + static_cast<std::int64_t>(kFt8SpanSamples), kSlot);
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(kSlot); ++i) {
            if (i < span_first || i >= span_last) {
                ASSERT_EQ(buffer[i], noise[i]) << i;
            }
        }
    }
}

TEST(UnwrapPhases, KeepsAnglesContinuous) {
    std::vector<std::complex<double>> values;
    for (int s = 0; s < 20; ++s) values.push_back(std::polar(1.0, 0.9 * s));
    const std::vector<double> angles = unwrap_phases(values);
    for (int s = 0; s < 20; ++s) EXPECT_NEAR(angles[s], 0.9 * s, 1e-12);

    const std::vector<std::complex<double>> backwards{std::polar(1.0, 3.0), std::polar(1.0, -3.0)};
    EXPECT_NEAR(unwrap_phases(backwards)[1], 2.0 * std::numbers::pi - 3.0, 1e-12);
}

TEST(SymbolAmplitudes, MeasuresAmplitudeAndPhaseOfEachSymbol) {
    const auto tones = random_tones(11);
    const std::vector<double> phases = gfsk_phase_ft8(tones, 800.0, 12000);
    std::vector<std::complex<double>> reference(phases.size());
    for (std::size_t i = 0; i < phases.size(); ++i) reference[i] = std::polar(1.0, -phases[i]);
    std::vector<float> buffer(kSlot, 0.0f);
    for (std::size_t i = 0; i < phases.size(); ++i) buffer[3000 + i] = float(0.4 * std::cos(phases[i] + 0.5));
    const auto amplitudes = symbol_amplitudes(buffer, 3000, reference);
    for (const auto& a : amplitudes) {
        EXPECT_NEAR(std::abs(a), 0.4, 0.01);
        EXPECT_NEAR(std::arg(a), 0.5, 0.02);
    }
}

}  // namespace
}  // namespace qv
