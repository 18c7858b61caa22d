// Belief propagation and ordered-statistics decoding of one noisy frame.
#include "qv/encode.hpp"
#include "qv/ldpc.hpp"

// The test suite's channel model, so benchmarks and tests see the same frames.
#include "../../libs/qv-core/tests/ldpc_test_codewords.hpp"

#include <benchmark/benchmark.h>

namespace {

// A random codeword near the decoding threshold at Eb/N0 `ebn0_db`.
std::array<float, qv::LDPC_N> noisy_frame(double ebn0_db, unsigned seed) {
    std::mt19937 rng(seed);
    return qv::testing::noisy_llr(qv::testing::random_codeword(rng), ebn0_db, rng);
}

// A frame that belief propagation cannot decode, so every call runs all 50 iterations.
void BM_LdpcDecode50Failing(benchmark::State& state) {
    unsigned seed = 1;
    auto llr = noisy_frame(0.5, seed);
    while (qv::ldpc_decode(llr, 50)) llr = noisy_frame(0.5, ++seed);
    for (auto _ : state) benchmark::DoNotOptimize(qv::ldpc_decode(llr, 50));
}
BENCHMARK(BM_LdpcDecode50Failing);

// A frame at 3 dB that belief propagation decodes after a few iterations.
void BM_LdpcDecodeConverging(benchmark::State& state) {
    const auto llr = noisy_frame(3.0, 7);
    for (auto _ : state) benchmark::DoNotOptimize(qv::ldpc_decode(llr, 50));
}
BENCHMARK(BM_LdpcDecodeConverging);

void BM_LdpcParityErrors(benchmark::State& state) {
    const auto llr = noisy_frame(1.0, 3);
    for (auto _ : state) benchmark::DoNotOptimize(qv::ldpc_parity_errors(llr));
}
BENCHMARK(BM_LdpcParityErrors);

// OSD of a frame BP cannot decode, with the FT8 CRC test: (order, examined candidates);
// FT8 examines 3, FT4 40.
void BM_OsdDecode(benchmark::State& state) {
    unsigned seed = 1;
    auto llr = noisy_frame(1.5, seed);
    while (qv::ldpc_decode(llr, 50)) llr = noisy_frame(1.5, ++seed);
    const int order = static_cast<int>(state.range(0));
    const int checks = static_cast<int>(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(qv::osd_decode(llr, order, checks, qv::codeword_crc_ok));
}
BENCHMARK(BM_OsdDecode)->Args({1, 3})->Args({2, 3})->Args({3, 3})->Args({3, 40})->Unit(benchmark::kMicrosecond);

void BM_EncodeFt8(benchmark::State& state) {
    const qv::Payload77 payload{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x30};
    for (auto _ : state) benchmark::DoNotOptimize(qv::encode_ft8(payload));
}
BENCHMARK(BM_EncodeFt8);

}  // namespace
