// Cost of the FT4 decoder's steps on one 7.5 s slot.
#include "qv/encode.hpp"
#include "qv/ft4.hpp"
#include "qv/message.hpp"
#include "qv/synth.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

const qv::Ft4Tones& ft4_tones() {
    static const qv::Ft4Tones tones = qv::encode_ft4(*qv::pack77("CQ K1ABC FN42"));
    return tones;
}

// One -5 dB signal at 1000 Hz, 0.5 s into the slot, in unit white noise.
std::vector<float> slot_with_signal() {
    std::vector<float> slot = qv::synth_ft4(ft4_tones(), 1000.0, 0.51f, 0.5, 12000);
    std::mt19937 rng(1);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (float& x : slot) x += gauss(rng);
    return slot;
}

void BM_Ft4CandidateSearch(benchmark::State& state) {
    const std::vector<float> slot = slot_with_signal();
    qv::Ft4CandidateSearch search;
    for (auto _ : state) benchmark::DoNotOptimize(search.search(slot, 100.0, 4000.0, 60));
}
BENCHMARK(BM_Ft4CandidateSearch)->Unit(benchmark::kMillisecond);

// A whole decode of the slot: search, placement of every candidate, soft
// bits and decoding, subtraction, and the pass that finds nothing more.
void BM_DecodeFt4Slot(benchmark::State& state) {
    const std::vector<float> slot = slot_with_signal();
    for (auto _ : state) benchmark::DoNotOptimize(qv::decode_ft4(slot, qv::Ft4Params{}, qv::DecodeContext{}));
}
BENCHMARK(BM_DecodeFt4Slot)->Unit(benchmark::kMillisecond);

void BM_SubtractFt4(benchmark::State& state) {
    const std::vector<float> slot = slot_with_signal();
    std::vector<float> buffer = slot;
    for (auto _ : state) {
        state.PauseTiming();
        buffer = slot;
        state.ResumeTiming();
        qv::subtract_ft4(buffer, 6000, 1000.0, ft4_tones());
    }
}
BENCHMARK(BM_SubtractFt4)->Unit(benchmark::kMillisecond);

}  // namespace
