#include "ft8/correlation.hpp"

#include "ft8/frame.hpp"
#include "qv/detail/cpu_features.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

RotationTable make_rotation_table() {
    RotationTable table(kFt8SymbolSamples);
    for (std::size_t k = 0; k < kFt8SymbolSamples; ++k) {
        const double angle =
            -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(kFt8SymbolSamples);
        table[k] = {std::cos(angle), std::sin(angle)};
    }
    return table;
}

namespace {

[[gnu::always_inline]] inline void tone_refs_body(double freq_hz, const RotationTable& rotation,
                                                 ToneRefs& refs) {
    const double w = freq_hz * -2.0 * std::numbers::pi;
    const auto phasor = [w](std::size_t j) {
        const double phi = (static_cast<double>(j) * w) / kSampleRate;
        return std::complex<double>(std::cos(phi), std::sin(phi));
    };
    // Products of finite values written out, without std::complex's
    // not-a-number recovery.
    const auto times = [](std::complex<double> a, std::complex<double> b) {
        return std::complex<double>(a.real() * b.real() - a.imag() * b.imag(),
                                    a.real() * b.imag() + a.imag() * b.real());
    };
    // Tone t at j = 64 q + r as the product of its phasors at 64 q and at r,
    // each the base oscillator turned by the rotation table: 94 sines and
    // cosines instead of 1920, which dominated the cost, and contiguous
    // inner loops, for an error of a few f64 ulps, far below the f32 parts.
    constexpr std::size_t kFine = 64;
    constexpr std::size_t kCoarse = kFt8SymbolSamples / kFine;
    static_assert(kFt8SymbolSamples % kFine == 0);
    std::array<std::complex<double>, kFine> fine;
    for (std::size_t r = 0; r < kFine; ++r) fine[r] = phasor(r);
    std::array<std::complex<double>, kCoarse> coarse;
    for (std::size_t q = 0; q < kCoarse; ++q) coarse[q] = phasor(q * kFine);
    for (std::size_t t = 0; t < 8; ++t) {
        std::array<double, kFine> fine_re, fine_im;
        for (std::size_t r = 0; r < kFine; ++r) {
            const std::complex<double> f = times(fine[r], rotation[t * r]);
            fine_re[r] = f.real();
            fine_im[r] = f.imag();
        }
        for (std::size_t q = 0; q < kCoarse; ++q) {
            const std::complex<double> c = times(coarse[q], rotation[(t * q * kFine) % kFt8SymbolSamples]);
            float* re = refs.re[t].data() + q * kFine;
            float* im = refs.im[t].data() + q * kFine;
            for (std::size_t r = 0; r < kFine; ++r) {
                re[r] = static_cast<float>(c.real() * fine_re[r] - c.imag() * fine_im[r]);
                im[r] = static_cast<float>(c.real() * fine_im[r] + c.imag() * fine_re[r]);
            }
        }
    }
}

void tone_refs_baseline(double freq_hz, const RotationTable& rotation, ToneRefs& refs) {
    tone_refs_body(freq_hz, rotation, refs);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loops in AVX2 registers; no fused multiply-add, so the same values.
__attribute__((target("avx2"))) void tone_refs_avx2(double freq_hz, const RotationTable& rotation,
                                                    ToneRefs& refs) {
    tone_refs_body(freq_hz, rotation, refs);
}
#endif

}  // namespace

void tone_refs(double freq_hz, const RotationTable& rotation, ToneRefs& refs) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (detail::have_avx2()) return tone_refs_avx2(freq_hz, rotation, refs);
#endif
    tone_refs_baseline(freq_hz, rotation, refs);
}

namespace {

// One correlation to compute: the samples from `x` against one reference.
struct CorrelationJob {
    const float* x;
    const float* re;
    const float* im;
};

// The eight interleaved f32 partial sums (sample j into sum j mod 8) of each
// job, lane by lane exactly the scalar sequence of multiplies and adds (no
// fused multiply-add), so every form below gives identical sums. Each lane's
// sum is one long chain of dependent adds; the forms run several independent
// jobs side by side so that those chains overlap.
void partial_sums_portable(const CorrelationJob* jobs, std::size_t n, std::size_t length, float (*re)[8],
                           float (*im)[8]) {
    for (std::size_t i = 0; i < n; ++i) {
        const CorrelationJob& job = jobs[i];
#if defined(__SSE2__)
        __m128 re_lo = _mm_setzero_ps(), re_hi = _mm_setzero_ps();
        __m128 im_lo = _mm_setzero_ps(), im_hi = _mm_setzero_ps();
        for (std::size_t j = 0; j < length; j += 8) {
            const __m128 x_lo = _mm_loadu_ps(job.x + j);
            const __m128 x_hi = _mm_loadu_ps(job.x + j + 4);
            re_lo = _mm_add_ps(re_lo, _mm_mul_ps(x_lo, _mm_loadu_ps(job.re + j)));
            re_hi = _mm_add_ps(re_hi, _mm_mul_ps(x_hi, _mm_loadu_ps(job.re + j + 4)));
            im_lo = _mm_add_ps(im_lo, _mm_mul_ps(x_lo, _mm_loadu_ps(job.im + j)));
            im_hi = _mm_add_ps(im_hi, _mm_mul_ps(x_hi, _mm_loadu_ps(job.im + j + 4)));
        }
        _mm_storeu_ps(re[i], re_lo);
        _mm_storeu_ps(re[i] + 4, re_hi);
        _mm_storeu_ps(im[i], im_lo);
        _mm_storeu_ps(im[i] + 4, im_hi);
#else
        std::fill(re[i], re[i] + 8, 0.0f);
        std::fill(im[i], im[i] + 8, 0.0f);
        for (std::size_t j = 0; j < length; j += 8)
            for (std::size_t k = 0; k < 8; ++k) {
                re[i][k] += job.x[j + k] * job.re[j + k];
                im[i][k] += job.x[j + k] * job.im[j + k];
            }
#endif
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// One 8-lane register per part holds a job's eight partial sums; four jobs
// at a time. When the four share their reference (a frame's symbols against
// one tone), it is loaded once for all of them: half the loads.
template <bool kSharedRef>
__attribute__((target("avx"), always_inline)) inline void partial_sums_avx4(const CorrelationJob* jobs,
                                                                            std::size_t length, float (*re)[8],
                                                                            float (*im)[8]) {
    const CorrelationJob &a = jobs[0], &b = jobs[1], &c = jobs[2], &d = jobs[3];
    __m256 ar = _mm256_setzero_ps(), ai = _mm256_setzero_ps(), br = _mm256_setzero_ps(),
           bi = _mm256_setzero_ps();
    __m256 cr = _mm256_setzero_ps(), ci = _mm256_setzero_ps(), dr = _mm256_setzero_ps(),
           di = _mm256_setzero_ps();
    for (std::size_t j = 0; j < length; j += 8) {
        const __m256 ax = _mm256_loadu_ps(a.x + j), bx = _mm256_loadu_ps(b.x + j);
        const __m256 cx = _mm256_loadu_ps(c.x + j), dx = _mm256_loadu_ps(d.x + j);
        const __m256 a_r = _mm256_loadu_ps(a.re + j), a_i = _mm256_loadu_ps(a.im + j);
        const __m256 b_r = kSharedRef ? a_r : _mm256_loadu_ps(b.re + j),
                     b_i = kSharedRef ? a_i : _mm256_loadu_ps(b.im + j);
        const __m256 c_r = kSharedRef ? a_r : _mm256_loadu_ps(c.re + j),
                     c_i = kSharedRef ? a_i : _mm256_loadu_ps(c.im + j);
        const __m256 d_r = kSharedRef ? a_r : _mm256_loadu_ps(d.re + j),
                     d_i = kSharedRef ? a_i : _mm256_loadu_ps(d.im + j);
        ar = _mm256_add_ps(ar, _mm256_mul_ps(ax, a_r));
        ai = _mm256_add_ps(ai, _mm256_mul_ps(ax, a_i));
        br = _mm256_add_ps(br, _mm256_mul_ps(bx, b_r));
        bi = _mm256_add_ps(bi, _mm256_mul_ps(bx, b_i));
        cr = _mm256_add_ps(cr, _mm256_mul_ps(cx, c_r));
        ci = _mm256_add_ps(ci, _mm256_mul_ps(cx, c_i));
        dr = _mm256_add_ps(dr, _mm256_mul_ps(dx, d_r));
        di = _mm256_add_ps(di, _mm256_mul_ps(dx, d_i));
    }
    _mm256_storeu_ps(re[0], ar);
    _mm256_storeu_ps(im[0], ai);
    _mm256_storeu_ps(re[1], br);
    _mm256_storeu_ps(im[1], bi);
    _mm256_storeu_ps(re[2], cr);
    _mm256_storeu_ps(im[2], ci);
    _mm256_storeu_ps(re[3], dr);
    _mm256_storeu_ps(im[3], di);
}

__attribute__((target("avx"))) void partial_sums_avx(const CorrelationJob* jobs, std::size_t n,
                                                     std::size_t length, float (*re)[8], float (*im)[8]) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const CorrelationJob* four = jobs + i;
        const bool shared = std::all_of(four + 1, four + 4, [&](const CorrelationJob& job) {
            return job.re == four[0].re && job.im == four[0].im;
        });
        if (shared)
            partial_sums_avx4<true>(four, length, re + i, im + i);
        else
            partial_sums_avx4<false>(four, length, re + i, im + i);
    }
    for (; i < n; ++i) {
        __m256 ar = _mm256_setzero_ps(), ai = _mm256_setzero_ps();
        for (std::size_t j = 0; j < length; j += 8) {
            const __m256 ax = _mm256_loadu_ps(jobs[i].x + j);
            ar = _mm256_add_ps(ar, _mm256_mul_ps(ax, _mm256_loadu_ps(jobs[i].re + j)));
            ai = _mm256_add_ps(ai, _mm256_mul_ps(ax, _mm256_loadu_ps(jobs[i].im + j)));
        }
        _mm256_storeu_ps(re[i], ar);
        _mm256_storeu_ps(im[i], ai);
    }
}

#define QV_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw")))

// Eight floats at `lo` in the low half, eight at `hi` in the high half.
QV_AVX512 __attribute__((always_inline)) inline __m512 halves(const float* lo, const float* hi) {
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(lo)), _mm256_loadu_ps(hi), 1);
}

// Two jobs to a 16-lane register, the low half one job's eight sums and the high half
// the other's, so that each lane still sums its own job's samples in order: kPairs pairs
// at a time. A reference the two jobs of a pair share is loaded once into both halves.
template <std::size_t kPairs, bool kSharedRef>
QV_AVX512 __attribute__((always_inline)) inline void partial_sums_avx512_pairs(const CorrelationJob* jobs,
                                                                              std::size_t length, float (*re)[8],
                                                                              float (*im)[8]) {
    __m512 sum_re[kPairs], sum_im[kPairs];
#pragma GCC unroll 4
    for (std::size_t p = 0; p < kPairs; ++p) sum_re[p] = sum_im[p] = _mm512_setzero_ps();
    for (std::size_t j = 0; j < length; j += 8) {
        const __m512 shared_re = _mm512_broadcast_f32x8(_mm256_loadu_ps(jobs[0].re + j));
        const __m512 shared_im = _mm512_broadcast_f32x8(_mm256_loadu_ps(jobs[0].im + j));
#pragma GCC unroll 4
        for (std::size_t p = 0; p < kPairs; ++p) {
            const CorrelationJob &lo = jobs[2 * p], &hi = jobs[2 * p + 1];
            const __m512 x = halves(lo.x + j, hi.x + j);
            const __m512 ref_re = kSharedRef ? shared_re : halves(lo.re + j, hi.re + j);
            const __m512 ref_im = kSharedRef ? shared_im : halves(lo.im + j, hi.im + j);
            sum_re[p] = _mm512_add_ps(sum_re[p], _mm512_mul_ps(x, ref_re));
            sum_im[p] = _mm512_add_ps(sum_im[p], _mm512_mul_ps(x, ref_im));
        }
    }
#pragma GCC unroll 4
    for (std::size_t p = 0; p < kPairs; ++p) {
        _mm256_storeu_ps(re[2 * p], _mm512_castps512_ps256(sum_re[p]));
        _mm256_storeu_ps(re[2 * p + 1], _mm512_extractf32x8_ps(sum_re[p], 1));
        _mm256_storeu_ps(im[2 * p], _mm512_castps512_ps256(sum_im[p]));
        _mm256_storeu_ps(im[2 * p + 1], _mm512_extractf32x8_ps(sum_im[p], 1));
    }
}

template <std::size_t kPairs>
QV_AVX512 void partial_sums_avx512_group(const CorrelationJob* jobs, std::size_t length, float (*re)[8],
                                         float (*im)[8]) {
    const bool shared = std::all_of(jobs + 1, jobs + 2 * kPairs, [&](const CorrelationJob& job) {
        return job.re == jobs[0].re && job.im == jobs[0].im;
    });
    if (shared)
        partial_sums_avx512_pairs<kPairs, true>(jobs, length, re, im);
    else
        partial_sums_avx512_pairs<kPairs, false>(jobs, length, re, im);
}

// Four pairs at a time (eight independent chains of adds keep the adders busy), then
// what is left in as many pairs as it makes, a last odd job by the AVX kernel.
QV_AVX512 void partial_sums_avx512(const CorrelationJob* jobs, std::size_t n, std::size_t length, float (*re)[8],
                                   float (*im)[8]) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) partial_sums_avx512_group<4>(jobs + i, length, re + i, im + i);
    switch ((n - i) / 2) {
        case 3: partial_sums_avx512_group<3>(jobs + i, length, re + i, im + i); break;
        case 2: partial_sums_avx512_group<2>(jobs + i, length, re + i, im + i); break;
        case 1: partial_sums_avx512_group<1>(jobs + i, length, re + i, im + i); break;
        default: break;
    }
    i += (n - i) / 2 * 2;
    if (i < n) partial_sums_avx(jobs + i, n - i, length, re + i, im + i);
}
#undef QV_AVX512

#endif

// `length`: the samples of each job, a multiple of eight.
void partial_sums(const CorrelationJob* jobs, std::size_t n, std::size_t length, float (*re)[8],
                  float (*im)[8]) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (detail::have_avx512()) return partial_sums_avx512(jobs, n, length, re, im);
    if (detail::have_avx()) return partial_sums_avx(jobs, n, length, re, im);
#endif
    partial_sums_portable(jobs, n, length, re, im);
}

std::complex<double> widen_sums(const float (&re)[8], const float (&im)[8]) {
    double sum_re = 0.0, sum_im = 0.0;
    for (std::size_t k = 0; k < 8; ++k) {
        sum_re += static_cast<double>(re[k]);
        sum_im += static_cast<double>(im[k]);
    }
    return {sum_re, sum_im};
}

bool inside(std::span<const float> buffer, std::int64_t start, std::size_t length = kFt8SymbolSamples) {
    return start >= 0 && start + static_cast<std::int64_t>(length) <= static_cast<std::int64_t>(buffer.size());
}

// A symbol (or `length` samples of one) touching the buffer's edge: f64 per
// sample, the missing samples zero.
std::complex<double> correlate_at_edge(std::span<const float> buffer, std::int64_t start, const float* ref_re,
                                       const float* ref_im, std::size_t length = kFt8SymbolSamples) {
    const auto len = static_cast<std::int64_t>(buffer.size());
    double sum_re = 0.0, sum_im = 0.0;
    const std::int64_t j0 = std::max<std::int64_t>(0, -start);
    const std::int64_t j1 = std::min<std::int64_t>(static_cast<std::int64_t>(length), len - start);
    for (std::int64_t j = j0; j < j1; ++j) {
        const double x = buffer[static_cast<std::size_t>(start + j)];
        sum_re += x * static_cast<double>(ref_re[j]);
        sum_im += x * static_cast<double>(ref_im[j]);
    }
    return {sum_re, sum_im};
}

// tone_correlate of n symbol starts and references, several at a time.
void correlate_many(std::span<const float> buffer, const std::int64_t* starts, const float* const* ref_re,
                    const float* const* ref_im, std::size_t n, std::complex<double>* out) {
    constexpr std::size_t kChunk = 24;
    std::array<CorrelationJob, kChunk> jobs;
    std::array<std::size_t, kChunk> slot;
    float re[kChunk][8], im[kChunk][8];
    std::size_t m = 0;
    const auto flush = [&] {
        partial_sums(jobs.data(), m, kFt8SymbolSamples, re, im);
        for (std::size_t k = 0; k < m; ++k) out[slot[k]] = widen_sums(re[k], im[k]);
        m = 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (!inside(buffer, starts[i])) {
            out[i] = correlate_at_edge(buffer, starts[i], ref_re[i], ref_im[i]);
            continue;
        }
        jobs[m] = {buffer.data() + starts[i], ref_re[i], ref_im[i]};
        slot[m++] = i;
        if (m == kChunk) flush();
    }
    flush();
}

}  // namespace

// All 79 x 8 tone correlations of a frame starting at `start`, made tone by
// tone so that the jobs run side by side share one reference.
void frame_correlations(std::span<const float> buffer, std::int64_t start, const ToneRefs& refs,
                        std::array<std::array<std::complex<double>, 8>, 79>& out) {
    std::array<std::int64_t, kFt8Symbols> starts;
    std::array<const float*, kFt8Symbols> re, im;
    std::array<std::complex<double>, kFt8Symbols> z;
    for (std::size_t s = 0; s < kFt8Symbols; ++s)
        starts[s] = start + static_cast<std::int64_t>(kFt8SymbolSamples * s);
    for (std::size_t t = 0; t < 8; ++t) {
        re.fill(refs.re[t].data());
        im.fill(refs.im[t].data());
        correlate_many(buffer, starts.data(), re.data(), im.data(), kFt8Symbols, z.data());
        for (std::size_t s = 0; s < kFt8Symbols; ++s) out[s][t] = z[s];
    }
}

std::complex<double> tone_correlate(std::span<const float> buffer, std::int64_t start, const float* ref_re,
                                    const float* ref_im) {
    std::complex<double> out;
    correlate_many(buffer, &start, &ref_re, &ref_im, 1, &out);
    return out;
}

// costas_score of up to seven starts at one frequency. The correlations are
// made tone by tone, so the jobs run side by side share their reference.
void costas_scores(std::span<const float> buffer, std::span<const std::int64_t> starts, const ToneRefs& refs,
                   double* out) {
    constexpr std::size_t kMaxStarts = 7;
    const std::size_t n = std::min(starts.size(), kMaxStarts);
    std::array<std::int64_t, 21 * kMaxStarts> at;
    std::array<const float*, 21 * kMaxStarts> re, im;
    std::size_t jobs = 0;
    for (std::size_t k = 0; k < 7; ++k)
        for (std::size_t block : kFt8CostasBlocks)
            for (std::size_t i = 0; i < n; ++i) {
                at[jobs] = starts[i] + static_cast<std::int64_t>(kFt8SymbolSamples * (block + k));
                re[jobs] = refs.re[kFt8Costas[k]].data();
                im[jobs] = refs.im[kFt8Costas[k]].data();
                ++jobs;
            }
    std::array<std::complex<double>, 21 * kMaxStarts> z;
    correlate_many(buffer, at.data(), re.data(), im.data(), jobs, z.data());
    // Summed in symbol order: blocks 0, 36, 72, each symbol in turn.
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (std::size_t b = 0; b < 3; ++b)
            for (std::size_t k = 0; k < 7; ++k) sum += std::norm(z[(k * 3 + b) * n + i]);
        out[i] = sum;
    }
}

namespace {

// The eight partial sums of a block in f64, in pairs: a short block's sums
// would otherwise wait on one chain of eight additions.
double pairwise_sum(const float (&sums)[8]) {
    std::array<double, 8> d;
    for (std::size_t k = 0; k < 8; ++k) d[k] = static_cast<double>(sums[k]);
    return ((d[0] + d[1]) + (d[2] + d[3])) + ((d[4] + d[5]) + (d[6] + d[7]));
}

}  // namespace

void costas_grid_scores(std::span<const float> buffer, std::int64_t first, std::size_t count,
                        const ToneRefs& refs, double* out) {
    constexpr std::size_t kMaxStarts = 7;
    constexpr std::size_t kBlocks = kFt8SymbolSamples / kGridStep;
    constexpr std::size_t kMaxSpan = kBlocks + kMaxStarts - 1;
    static_assert(kFt8SymbolSamples % kGridStep == 0 && kGridStep % 8 == 0);
    const std::size_t n = std::min(count, kMaxStarts);
    const std::size_t span = kBlocks + n - 1;
    std::array<double, kMaxStarts> sums{};
    std::array<CorrelationJob, kMaxSpan> jobs;
    std::array<std::size_t, kMaxSpan> slot;
    // Past the span the blocks stay zero: the starts past `n` are summed
    // alongside, so that the seven sums run side by side, and go unread.
    std::array<double, kMaxSpan> block_re{}, block_im{};
    float re[kMaxSpan][8], im[kMaxSpan][8];
    // Summed as costas_scores sums: blocks 0, 36, 72, each symbol in turn.
    for (std::size_t b = 0; b < 3; ++b)
        for (std::size_t k = 0; k < 7; ++k) {
            const std::size_t tone = kFt8Costas[k];
            const float* ref_re = refs.re[tone].data();
            const float* ref_im = refs.im[tone].data();
            const std::int64_t symbol_at =
                first + static_cast<std::int64_t>(kFt8SymbolSamples * (kFt8CostasBlocks[b] + k));
            std::size_t m = 0;
            for (std::size_t p = 0; p < span; ++p) {
                const std::int64_t at = symbol_at + static_cast<std::int64_t>(kGridStep * p);
                if (!inside(buffer, at, kGridStep)) {
                    const std::complex<double> z = correlate_at_edge(buffer, at, ref_re, ref_im, kGridStep);
                    block_re[p] = z.real();
                    block_im[p] = z.imag();
                    continue;
                }
                jobs[m] = {buffer.data() + at, ref_re, ref_im};
                slot[m++] = p;
            }
            partial_sums(jobs.data(), m, kGridStep, re, im);
            for (std::size_t j = 0; j < m; ++j) {
                block_re[slot[j]] = pairwise_sum(re[j]);
                block_im[slot[j]] = pairwise_sum(im[j]);
            }
            // A tone reference starts at phase zero: q blocks into the symbol it
            // is its first block's turned by its value there.
            std::array<double, kMaxStarts> z_re{}, z_im{};
            for (std::size_t q = 0; q < kBlocks; ++q) {
                const double t_re = ref_re[kGridStep * q], t_im = ref_im[kGridStep * q];
                for (std::size_t i = 0; i < kMaxStarts; ++i) {
                    z_re[i] += block_re[i + q] * t_re - block_im[i + q] * t_im;
                    z_im[i] += block_re[i + q] * t_im + block_im[i + q] * t_re;
                }
            }
            for (std::size_t i = 0; i < kMaxStarts; ++i) sums[i] += z_re[i] * z_re[i] + z_im[i] * z_im[i];
        }
    std::copy_n(sums.begin(), n, out);
}

double costas_score(std::span<const float> buffer, std::int64_t start, const ToneRefs& refs) {
    double score = 0.0;
    costas_scores(buffer, std::span<const std::int64_t>(&start, 1), refs, &score);
    return score;
}

}  // namespace qv
