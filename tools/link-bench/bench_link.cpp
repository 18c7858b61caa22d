// The data link's receive and transmit paths on one core: what the link thread spends per
// 300 ms of audio must stay well under a quarter of a core.
#include <benchmark/benchmark.h>

#include <random>

#include "wyr/link/beacon.hpp"
#include "wyr/link/burst_rx.hpp"
#include "wyr/link/burst_tx.hpp"
#include "wyr/link/ldpc.hpp"

using namespace wyr::link;

namespace {

// A fixed seed gives the same samples on each run, so timings from two builds compare the same
// work.
std::vector<float> noise(std::size_t n, double rms, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, rms);
    std::vector<float> x(n);
    for (auto& v : x) v = static_cast<float>(gauss(rng));
    return x;
}

// The block is `total` samples long, or longer when the burst would run past the end, so adding
// the burst stays in range for any `at`. A level and payload size that modulate_burst turns down
// make std::get throw, which ends the benchmark.
std::vector<float> block_with_burst(std::uint8_t level, std::size_t bytes, std::size_t at, std::size_t total) {
    BurstHeader h;
    h.level = level;
    std::vector<std::uint8_t> payload(bytes, 0x5A);
    const auto burst = std::get<std::vector<float>>(modulate_burst(h, payload));
    auto block = noise(std::max(total, at + burst.size()), 0.02, 1);
    for (std::size_t i = 0; i < burst.size(); ++i) block[at + i] += burst[i];
    return block;
}

// One beacon starts a second into the noise (sample 12000) and is added without a length check, so
// it has to fit in the remaining 15 s.
void BM_DetectBeacons16s(benchmark::State& state) {
    auto block = noise(16 * 12000, 0.05, 2);
    const auto beacon = *modulate_beacon({BeaconType::Cq, 0, 5, 0, "K1ABC", "FN42"}, 1500.0);
    for (std::size_t i = 0; i < beacon.size(); ++i) block[12000 + i] += beacon[i];
    for (auto _ : state) benchmark::DoNotOptimize(detect_beacons(block, 0, 36000, 6));
}
BENCHMARK(BM_DetectBeacons16s)->Unit(benchmark::kMillisecond);

void BM_FindBursts14s(benchmark::State& state) {
    const auto block = block_with_burst(2, 500, 30000, 14 * 12000);
    for (auto _ : state) benchmark::DoNotOptimize(find_bursts(block, 3));
}
BENCHMARK(BM_FindBursts14s)->Unit(benchmark::kMillisecond);

// The payload is decoded too: a level-2 burst of 500 bytes (8 codewords).
void BM_ReceiveBurst(benchmark::State& state) {
    // The burst starts exactly at the hinted sample 6000; the benchmark argument is the half width
    // searched around it, so 300 against 4800 shows what a wider search costs.
    const auto block = block_with_burst(2, 500, 6000, 6000 + 60000);
    for (auto _ : state) benchmark::DoNotOptimize(receive_burst(block, {6000, state.range(0)}));
}
BENCHMARK(BM_ReceiveBurst)->Arg(300)->Arg(4800)->Unit(benchmark::kMillisecond);

void BM_DecodeR34Codewords39(benchmark::State& state) {
    const LinkLdpcCode& code = r34_code();
    std::mt19937 rng(3);
    std::vector<std::vector<float>> words;
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (int c = 0; c < 39; ++c) {
        std::vector<std::uint8_t> info(code.k);
        for (auto& b : info) b = rng() & 1u;
        const auto word = link_ldpc_encode(code, info);
        // A 0 bit gives a mean of +4 and a 1 bit a mean of -4. The noise has a deviation of 2.8, a
        // variance of about 8, twice the mean, as log-likelihood ratios over a Gaussian channel
        // have.
        std::vector<float> llrs(code.n);
        // About 4.5 dB Eb/N0: most words need a few iterations.
        for (std::size_t i = 0; i < llrs.size(); ++i) llrs[i] = (word[i] ? -4.0f : 4.0f) + 2.0f * 1.4f * gauss(rng);
        words.push_back(std::move(llrs));
    }
    // The time reported is for all 39 words together; encoding and noise stay outside the timed
    // loop.
    for (auto _ : state) {
        for (const auto& llrs : words) benchmark::DoNotOptimize(link_ldpc_decode(code, llrs, 50));
    }
}
BENCHMARK(BM_DecodeR34Codewords39)->Unit(benchmark::kMillisecond);

void BM_ModulateLargestBurst(benchmark::State& state) {
    std::vector<std::uint8_t> payload(4095, 0xA5);
    for (auto _ : state) {
        BurstHeader h;
        h.level = 5;
        benchmark::DoNotOptimize(modulate_burst(h, payload));
    }
}
BENCHMARK(BM_ModulateLargestBurst)->Unit(benchmark::kMillisecond);

void BM_ReceiveLargestBurst(benchmark::State& state) {
    const auto block = block_with_burst(5, 4095, 3000, 3000 + 120000);
    for (auto _ : state) benchmark::DoNotOptimize(receive_burst(block, {3000, 300}));
}
BENCHMARK(BM_ReceiveLargestBurst)->Unit(benchmark::kMillisecond);

}  // namespace
