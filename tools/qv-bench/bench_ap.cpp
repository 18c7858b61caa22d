// Cost of the a-priori hypotheses: building a full pass list (once per pass) and
// ranking one candidate against it (once per candidate, on the hot path).
#include "qv/ap.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

// A table as full as the engine's defaults use: 100 calls and 300 pairs.
qv::CallHashes busy_table() {
    qv::CallHashes hashes;
    std::vector<std::string> calls;
    for (int i = 0; i < 150; ++i) {
        std::string call = "K" + std::to_string(i % 10) + static_cast<char>('A' + i / 26 % 26) +
                           static_cast<char>('A' + i % 26) + "Z";
        hashes.remember(call);
        calls.push_back(call);
    }
    // 300 distinct pairs.
    for (std::size_t i = 0; i < 300; ++i)
        hashes.remember_pair(calls[i % 150], calls[(i * 7 + 3 + i / 150) % 150]);
    return hashes;
}

void BM_ApBuild(benchmark::State& state) {
    const auto hashes = busy_table();
    const std::optional<std::string> my_call = "DL1ABC";
    for (auto _ : state) benchmark::DoNotOptimize(qv::build_ap_hypotheses(hashes, my_call, 100, 300));
    state.counters["hypotheses"] =
        static_cast<double>(qv::build_ap_hypotheses(hashes, my_call, 100, 300).size());
}
BENCHMARK(BM_ApBuild)->Unit(benchmark::kMicrosecond);

void BM_ApRank(benchmark::State& state) {
    const auto list = qv::build_ap_hypotheses(busy_table(), std::string("DL1ABC"), 100, 300);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    std::array<float, qv::LDPC_N> soft{};
    for (auto& x : soft) x = noise(rng);
    qv::ApRankScratch scratch;
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::rank_ap_hypotheses(list, soft, 8, 0.0f, scratch).data());
}
BENCHMARK(BM_ApRank)->Unit(benchmark::kMicrosecond);

}  // namespace
