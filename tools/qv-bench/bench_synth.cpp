// Cost of rendering one transmit slot, at the modem's rate and at a sound card's.
#include "qv/synth.hpp"

#include <benchmark/benchmark.h>

#include <array>

namespace {

std::array<std::uint8_t, qv::kFt8Symbols> ft8_tones() {
    std::array<std::uint8_t, qv::kFt8Symbols> tones{};
    for (std::size_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<std::uint8_t>((i * 5) % 8);
    return tones;
}

std::array<std::uint8_t, qv::kFt4Symbols> ft4_tones() {
    std::array<std::uint8_t, qv::kFt4Symbols> tones{};
    // The tones run 0, 3, 2, 1 and repeat, so all four are used and neighbouring symbols always
    // differ.
    for (std::size_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<std::uint8_t>((i * 3) % 4);
    return tones;
}

void BM_SynthFt8(benchmark::State& state) {
    const auto tones = ft8_tones();
    // The benchmark's argument is the sample rate in Hz; the tones are built before the loop, so
    // only rendering is timed.
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(qv::synth_ft8(tones, 1500.0, 0.9f, 0.5, rate));
}
// At 48000 the same stretch of time takes four times the samples it does at 12000, so the two
// timings show how the cost grows with the rate.
BENCHMARK(BM_SynthFt8)->Arg(12000)->Arg(48000)->Unit(benchmark::kMicrosecond);

void BM_SynthFt4(benchmark::State& state) {
    const auto tones = ft4_tones();
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(qv::synth_ft4(tones, 1500.0, 0.9f, 0.5, rate));
}
BENCHMARK(BM_SynthFt4)->Arg(12000)->Arg(48000)->Unit(benchmark::kMicrosecond);

}  // namespace
