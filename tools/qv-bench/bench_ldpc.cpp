// Belief propagation and ordered-statistics decoding of one noisy frame.
#include "qv/encode.hpp"
#include "qv/ldpc.hpp"

// The test suite's channel model, so benchmarks and tests see the same frames.
#include "../../libs/qv-core/tests/ldpc_test_codewords.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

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

// One iteration's worth of belief propagation's elementwise maps (522 edges), vectorised and
// through the single-precision library functions it replaces.
std::vector<float> edge_values(float scale) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> value(-scale, scale);
    std::vector<float> x(522);
    for (float& v : x) v = value(rng);
    return x;
}

void BM_LdpcTanh(benchmark::State& state) {
    const auto x = edge_values(15.0f);
    std::vector<float> y(x.size());
    for (auto _ : state) {
        if (state.range(0) == 0)
            qv::ldpc_tanh(x, y);
        else
            std::transform(x.begin(), x.end(), y.begin(), [](float v) { return std::tanh(v); });
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_LdpcTanh)->ArgName("library")->Arg(0)->Arg(1);

void BM_LdpcLog1p(benchmark::State& state) {
    auto x = edge_values(1000.0f);
    for (float& v : x) v = std::fabs(v);
    std::vector<float> y(x.size());
    for (auto _ : state) {
        if (state.range(0) == 0)
            qv::ldpc_log1p(x, y);
        else
            std::transform(x.begin(), x.end(), y.begin(), [](float v) { return std::log1p(v); });
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_LdpcLog1p)->ArgName("library")->Arg(0)->Arg(1);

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
BENCHMARK(BM_OsdDecode)
    ->Args({1, 3})
    ->Args({2, 3})
    ->Args({3, 3})
    ->Args({3, 40})
    ->Unit(benchmark::kMicrosecond);

void BM_EncodeFt8(benchmark::State& state) {
    const qv::Payload77 payload{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x30};
    for (auto _ : state) benchmark::DoNotOptimize(qv::encode_ft8(payload));
}
BENCHMARK(BM_EncodeFt8);

}  // namespace
