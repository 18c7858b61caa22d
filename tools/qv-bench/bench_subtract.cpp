// Cost of removing one decoded FT8 signal: the fit and its application.
#include "qv/subtract.hpp"
#include "qv/synth.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

namespace {

std::array<std::uint8_t, qv::kFt8Symbols> ft8_tones() {
    std::array<std::uint8_t, qv::kFt8Symbols> tones{};
    // As 5 and 8 share no factor, the tones run 0, 5, 2, 7, 4, 1, 6, 3 and repeat, so neighbouring
    // symbols always differ.
    for (std::size_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<std::uint8_t>((i * 5) % 8);
    return tones;
}

// One signal at 1000 Hz, 0.5 s into the slot, in white noise.
std::vector<float> slot_with_signal() {
    std::vector<float> slot = qv::synth_ft8(ft8_tones(), 1000.0, 0.3f, 0.5, 12000);
    // The fixed seed gives both benchmarks the same noise on every run.
    std::mt19937 rng(1);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (float& x : slot) x += gauss(rng);
    return slot;
}

void BM_SubtractFt8Fit(benchmark::State& state) {
    const std::vector<float> slot = slot_with_signal();
    const auto tones = ft8_tones();
    // The signal starts at sample 0.5 * 12000 = 6000, so 6008 is 8 samples late and 1000.2 is 0.2
    // Hz high. The slot is const, so every iteration fits the same input.
    for (auto _ : state) benchmark::DoNotOptimize(qv::subtract_ft8(slot, 6008, 1000.2, tones));
}
BENCHMARK(BM_SubtractFt8Fit)->Unit(benchmark::kMillisecond);

void BM_ApplyFt8Subtraction(benchmark::State& state) {
    const std::vector<float> slot = slot_with_signal();
    const qv::SignalFit fit = qv::subtract_ft8(slot, 6008, 1000.2, ft8_tones());
    std::vector<float> buffer = slot;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this untimed copy, later iterations would subtract the same fit again from what
        // the first one left.
        buffer = slot;
        state.ResumeTiming();
        benchmark::DoNotOptimize(qv::apply_ft8_subtraction(buffer, fit));
    }
}
BENCHMARK(BM_ApplyFt8Subtraction)->Unit(benchmark::kMillisecond);

}  // namespace
