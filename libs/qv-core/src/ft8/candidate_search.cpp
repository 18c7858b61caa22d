#include "ft8/candidate_search.hpp"

#include "ft8/frame.hpp"
#include "qv/fftw_plans.hpp"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

namespace qv {

namespace {

struct FftwfFree {
    void operator()(void* p) const { fftwf_free(p); }
};
using FftwfComplexBuffer = std::unique_ptr<fftwf_complex[], FftwfFree>;

FftwfComplexBuffer fftwf_complex_buffer(std::size_t n) {
    auto* p = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * n));
    if (p == nullptr) throw std::bad_alloc();
    return FftwfComplexBuffer(p);
}

// The search FFT is planned once per process and executed on fresh arrays.
const FftwfPlan& search_fft_plan() {
    static const FftwfPlan plan = [] {
        std::lock_guard lock(fftw_planner_mutex());
        FftwfComplexBuffer in = fftwf_complex_buffer(kSearchFft);
        FftwfComplexBuffer out = fftwf_complex_buffer(kSearchFft);
        return FftwfPlan(fftwf_plan_dft_1d(static_cast<int>(kSearchFft), in.get(), out.get(), FFTW_FORWARD,
                                           FFTW_ESTIMATE));
    }();
    return plan;
}

// Bin index from a frequency, saturating: negative and NaN give 0.
std::size_t saturating_bin(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(value);
}

}  // namespace

namespace {

// Highest rank score first, NaN last, then generation order (time step, bin):
// a total order, so any sort by it equals the stable sort by rank score.
bool ranks_before(const SyncCandidate& a, const SyncCandidate& b) {
    const bool a_nan = std::isnan(a.rank_score), b_nan = std::isnan(b.rank_score);
    if (a_nan != b_nan) return b_nan;
    if (!a_nan && a.rank_score != b.rank_score) return a.rank_score > b.rank_score;
    if (a.time_step != b.time_step) return a.time_step < b.time_step;
    return a.bin < b.bin;
}

}  // namespace

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
using f32x8 = float __attribute__((vector_size(32)));

// s[b] += tone[b] and noise[b] += (comb[b] - tone[b]) / 7 for every base bin b
// below n, eight bins at a time.
void costas_sums(const float* tone, const float* comb, std::size_t n, float* s, float* noise) {
    std::size_t b = 0;
    for (; b + 8 <= n; b += 8) {
        f32x8 p, c, s8, n8;
        std::memcpy(&p, tone + b, sizeof p);
        std::memcpy(&c, comb + b, sizeof c);
        std::memcpy(&s8, s + b, sizeof s8);
        std::memcpy(&n8, noise + b, sizeof n8);
        s8 += p;
        n8 += (c - p) / 7.0f;
        std::memcpy(s + b, &s8, sizeof s8);
        std::memcpy(noise + b, &n8, sizeof n8);
    }
    for (; b < n; ++b) {
        s[b] += tone[b];
        noise[b] += (comb[b] - tone[b]) / 7.0f;
    }
}
#pragma GCC diagnostic pop

// A Costas block's noise this many times the median block's (20 dB) is
// another signal's or a click's, not the candidate's surroundings.
constexpr float kSwampedNoise = 100.0f;

float pair_score(const std::array<float, 3>& s, const std::array<float, 3>& n, std::size_t a, std::size_t b) {
    return (s[a] + s[b]) / (n[a] + n[b] + 1e-20f);
}

// The order of the search, from each block's Costas power s and noise n;
// `silent_rows` counts each block's rows (of seven) that hold no samples.
float ranking_score(std::array<float, 3> s, const std::array<float, 3>& n,
                    const std::array<std::size_t, 3>& silent_rows, float all) {
    // A block lying mostly before the audio starts (or past its end) holds
    // little noise and little of a signal: the blocks heard rank the
    // candidate, and the thin remainder never lets one block pass for two.
    constexpr std::size_t kMostlySilent = 4;
    const auto any_block = [&](auto test) { return std::any_of(silent_rows.begin(), silent_rows.end(), test); };
    if (any_block([](std::size_t r) { return r >= kMostlySilent; })) {
        float sum_s = 0.0f, sum_n = 0.0f;
        for (std::size_t k = 0; k < 3; ++k)
            if (silent_rows[k] < kMostlySilent) sum_s += s[k], sum_n += n[k];
        return sum_s / (sum_n + 1e-20f);
    }
    // A block only partly silent still measures a signal in the rows it has
    // (silent rows add nothing to its sums), but there the audio's abrupt
    // start or end may stand out alone: it may confirm the blocks heard in
    // full, never stand above the best of them.
    if (any_block([](std::size_t r) { return r != 0; })) {
        float best_heard = 0.0f;
        for (std::size_t k = 0; k < 3; ++k)
            if (silent_rows[k] == 0) best_heard = std::max(best_heard, s[k] / (n[k] + 1e-20f));
        for (std::size_t k = 0; k < 3; ++k)
            if (silent_rows[k] != 0) s[k] = std::min(s[k], best_heard * n[k]);
        all = (s[0] + s[1] + s[2]) / (n[0] + n[1] + n[2] + 1e-20f);
    }
    // A block whose noise stands far above the others' is swamped by what is
    // not this candidate: a click, the start or end of a strong neighbour, the
    // remains of a subtracted one. Its tones tell nothing of the candidate,
    // and in the sums it would decide alone, so the other two blocks rank it.
    const float swamped = kSwampedNoise * std::max(std::min(n[0], n[1]), std::min(std::max(n[0], n[1]), n[2]));
    if (n[0] > swamped) return pair_score(s, n, 1, 2);
    if (n[1] > swamped) return pair_score(s, n, 0, 2);
    if (n[2] > swamped) return pair_score(s, n, 0, 1);
    // A neighbour's tones or a fade over one outer block would bury a signal
    // whose other two blocks stand out clearly, so the two adjacent pairs of
    // blocks rank it as well.
    return std::max({all, pair_score(s, n, 0, 1), pair_score(s, n, 1, 2)});
}

}  // namespace

std::vector<SyncCandidate> find_candidates(std::span<const float> buffer, const DecodeParams& params,
                                           Executor* executor) {
    const std::size_t lo = saturating_bin(std::floor(params.f_min / kBinHz));
    const std::size_t hi = std::min(saturating_bin(std::ceil(params.f_max / kBinHz)), kMaxBaseBin);
    if (lo > hi || buffer.size() < kFt8SymbolSamples || params.max_candidates == 0) return {};
    const std::size_t width = hi - lo + 16;
    const std::size_t rows = (buffer.size() - kFt8SymbolSamples) / kStepSamples + 1;
    const std::size_t bases = hi - lo + 1;

    // Power spectrogram of the band, one row per 480-sample step, with the
    // eight-tone sums of every base bin (added in tone order) beside it, so
    // that the scoring reuses them instead of summing again per symbol. Rows
    // are independent, so they are shared among the decoder's threads.
    std::vector<float> power(rows * width, 0.0f);
    // Rows of nothing but zeros: the padding around the slot's audio.
    std::vector<char> silent(rows, 0);
    std::vector<float> comb(rows * bases);
    const FftwfPlan& plan = search_fft_plan();
    run_ranges(executor, rows, params.threads, [&](std::size_t first_row, std::size_t end_row) {
        FftwfComplexBuffer in = fftwf_complex_buffer(kSearchFft);
        FftwfComplexBuffer out = fftwf_complex_buffer(kSearchFft);
        for (std::size_t i = 0; i < kSearchFft; ++i) in[i][0] = in[i][1] = 0.0f;
        for (std::size_t r = first_row; r < end_row; ++r) {
            const float* x = buffer.data() + r * kStepSamples;
            for (std::size_t i = 0; i < kFt8SymbolSamples; ++i) in[i][0] = x[i];
            silent[r] = std::all_of(x, x + kFt8SymbolSamples, [](float v) { return v == 0.0f; });
            fftwf_execute_dft(plan.get(), in.get(), out.get());
            float* row = power.data() + r * width;
            for (std::size_t b = 0; b < width; ++b) {
                const fftwf_complex& v = out[lo + b];
                row[b] = v[0] * v[0] + v[1] * v[1];
            }
            float* sums = comb.data() + r * bases;
            for (std::size_t b = 0; b < bases; ++b) {
                float sum = 0.0f;
                for (std::size_t k = 0; k < 8; ++k) sum += row[b + 2 * k];
                sums[b] = sum;
            }
        }
    });

    // Scores in generation order: time step outer, bin inner.
    std::vector<SyncCandidate> scored(kTimeSteps * bases);
    run_ranges(executor, kTimeSteps, params.threads, [&](std::size_t first_step, std::size_t end_step) {
        // Each block's Costas power and noise of every base bin, summed symbol by
        // symbol with the bins side by side (each bin's sums in the same order as
        // one bin at a time would take them).
        std::vector<float> s(3 * bases), noise(3 * bases);
        for (std::size_t t = first_step; t < end_step; ++t) {
            std::fill(s.begin(), s.end(), 0.0f);
            std::fill(noise.begin(), noise.end(), 0.0f);
            std::array<std::size_t, 3> silent_rows{};
            for (std::size_t block = 0; block < 3; ++block)
                for (std::size_t k = 0; k < 7; ++k) {
                    const std::size_t r = t + 144 * block + 4 * k;
                    if (r >= rows || silent[r]) ++silent_rows[block];
                    if (r >= rows) continue;
                    costas_sums(power.data() + r * width + 2 * kFt8Costas[k], comb.data() + r * bases, bases,
                                s.data() + block * bases, noise.data() + block * bases);
                }
            for (std::size_t b = 0; b < bases; ++b) {
                const float s0 = s[b], s1 = s[bases + b], s2 = s[2 * bases + b];
                const float n0 = noise[b], n1 = noise[bases + b], n2 = noise[2 * bases + b];
                // The score carried on stays the three blocks' one: pure noise
                // reaches high pair scores far more often.
                const float all = (s0 + s1 + s2) / (n0 + n1 + n2 + 1e-20f);
                const float rank_score = ranking_score({s0, s1, s2}, {n0, n1, n2}, silent_rows, all);
                scored[t * bases + b] = {t, lo + b, all, rank_score};
            }
        }
    });
    // The selection rarely walks far: order only the head, and more on demand.
    std::size_t ordered = std::min(
        scored.size(),
        static_cast<std::size_t>(std::min<std::uint64_t>(params.max_candidates, scored.size())) * 16 + 1024);
    std::nth_element(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(ordered), scored.end(),
                     ranks_before);
    std::sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(ordered), ranks_before);

    std::vector<SyncCandidate> selected;
    selected.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(params.max_candidates, scored.size())));
    std::uint64_t edges = 0;
    for (std::size_t i = 0; i < scored.size() && selected.size() < params.max_candidates; ++i) {
        if (i == ordered) {
            std::sort(scored.begin() + static_cast<std::ptrdiff_t>(ordered), scored.end(), ranks_before);
            ordered = scored.size();
        }
        const SyncCandidate& c = scored[i];
        const std::size_t first_sample = kStepSamples * c.time_step;
        const bool central = first_sample >= 24000 && first_sample <= 60000;
        if (!central && params.max_edge_candidates != 0 && edges >= params.max_edge_candidates) continue;
        const bool near_selected = std::any_of(selected.begin(), selected.end(), [&](const SyncCandidate& s) {
            const auto dt = static_cast<std::int64_t>(s.time_step) - static_cast<std::int64_t>(c.time_step);
            const auto db = static_cast<std::int64_t>(s.bin) - static_cast<std::int64_t>(c.bin);
            return std::abs(dt) <= 3 && std::abs(db) <= 2;
        });
        if (near_selected) continue;
        selected.push_back(c);
        if (!central) ++edges;
    }
    return selected;
}

}  // namespace qv
