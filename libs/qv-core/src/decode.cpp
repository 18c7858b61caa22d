#include "qv/decode.hpp"

#include "qv/detail/cpu_features.hpp"
#include "qv/encode.hpp"
#include "qv/fftw_plans.hpp"
#include "qv/ldpc.hpp"
#include "qv/message.hpp"
#include "qv/noise_floor.hpp"
#include "qv/subtract.hpp"

#include <fftw3.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <numbers>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

namespace {

constexpr std::array<std::uint8_t, 7> kCostas = {3, 1, 4, 0, 6, 5, 2};
constexpr std::array<std::uint8_t, 8> kGray = {0, 1, 3, 2, 5, 6, 4, 7};
constexpr std::array<std::size_t, 3> kCostasBlocks = {0, 36, 72};
constexpr double kSampleRate = 12000.0;
constexpr double kBinHz = 3.125;
constexpr std::size_t kStepSamples = 480;
constexpr std::size_t kSearchFft = 3840;
constexpr std::size_t kMaxBaseBin = 1900;
constexpr std::size_t kTimeSteps = 142;
constexpr float kSoftClamp = 30.0f;

// Symbol index of data symbol k (0..57).
constexpr std::size_t data_symbol(std::size_t k) {
    return k < 29 ? 7 + k : 43 + (k - 29);
}

double dt_of_start(std::int64_t start) {
    return (static_cast<double>(start) - static_cast<double>(kFt8SlotOffset)) / kSampleRate - 0.5;
}

// Log-sum-exp; NaN values are ignored when finding the largest.
template <std::size_t N>
double log_sum_exp(const std::array<double, N>& values, std::size_t count) {
    double m = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < count; ++i)
        if (values[i] > m) m = values[i];
    if (count == 0 || m == -std::numeric_limits<double>::infinity()) return m;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum += std::exp(values[i] - m);
    return m + std::log(sum);
}

double log_sum_exp2(double a, double b) {
    return log_sum_exp(std::array<double, 2>{a, b}, 2);
}

// |z| without hypot's overflow care, which these magnitudes never need.
double magnitude(std::complex<double> z) {
    return std::sqrt(std::norm(z));
}

float clamp_soft(double value, float scale) {
    return std::clamp(static_cast<float>(value) * scale, -kSoftClamp, kSoftClamp);
}

}  // namespace

// ---------------------------------------------------------------------------
// Tone correlation

RotationTable make_rotation_table() {
    RotationTable table(kFt8SymbolSamples);
    for (std::size_t k = 0; k < kFt8SymbolSamples; ++k) {
        const double angle =
            -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(kFt8SymbolSamples);
        table[k] = {std::cos(angle), std::sin(angle)};
    }
    return table;
}

void tone_refs(double freq_hz, const RotationTable& rotation, ToneRefs& refs) {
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
void partial_sums_portable(const CorrelationJob* jobs, std::size_t n, float (*re)[8], float (*im)[8]) {
    for (std::size_t i = 0; i < n; ++i) {
        const CorrelationJob& job = jobs[i];
#if defined(__SSE2__)
        __m128 re_lo = _mm_setzero_ps(), re_hi = _mm_setzero_ps();
        __m128 im_lo = _mm_setzero_ps(), im_hi = _mm_setzero_ps();
        for (std::size_t j = 0; j < kFt8SymbolSamples; j += 8) {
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
        for (std::size_t j = 0; j < kFt8SymbolSamples; j += 8)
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
                                                                            float (*re)[8], float (*im)[8]) {
    const CorrelationJob &a = jobs[0], &b = jobs[1], &c = jobs[2], &d = jobs[3];
    __m256 ar = _mm256_setzero_ps(), ai = _mm256_setzero_ps(), br = _mm256_setzero_ps(),
           bi = _mm256_setzero_ps();
    __m256 cr = _mm256_setzero_ps(), ci = _mm256_setzero_ps(), dr = _mm256_setzero_ps(),
           di = _mm256_setzero_ps();
    for (std::size_t j = 0; j < kFt8SymbolSamples; j += 8) {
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
                                                     float (*re)[8], float (*im)[8]) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const CorrelationJob* four = jobs + i;
        const bool shared = std::all_of(four + 1, four + 4, [&](const CorrelationJob& job) {
            return job.re == four[0].re && job.im == four[0].im;
        });
        if (shared)
            partial_sums_avx4<true>(four, re + i, im + i);
        else
            partial_sums_avx4<false>(four, re + i, im + i);
    }
    for (; i < n; ++i) {
        __m256 ar = _mm256_setzero_ps(), ai = _mm256_setzero_ps();
        for (std::size_t j = 0; j < kFt8SymbolSamples; j += 8) {
            const __m256 ax = _mm256_loadu_ps(jobs[i].x + j);
            ar = _mm256_add_ps(ar, _mm256_mul_ps(ax, _mm256_loadu_ps(jobs[i].re + j)));
            ai = _mm256_add_ps(ai, _mm256_mul_ps(ax, _mm256_loadu_ps(jobs[i].im + j)));
        }
        _mm256_storeu_ps(re[i], ar);
        _mm256_storeu_ps(im[i], ai);
    }
}

#endif

void partial_sums(const CorrelationJob* jobs, std::size_t n, float (*re)[8], float (*im)[8]) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (detail::have_avx()) return partial_sums_avx(jobs, n, re, im);
#endif
    partial_sums_portable(jobs, n, re, im);
}

std::complex<double> widen_sums(const float (&re)[8], const float (&im)[8]) {
    double sum_re = 0.0, sum_im = 0.0;
    for (std::size_t k = 0; k < 8; ++k) {
        sum_re += static_cast<double>(re[k]);
        sum_im += static_cast<double>(im[k]);
    }
    return {sum_re, sum_im};
}

bool inside(std::span<const float> buffer, std::int64_t start) {
    return start >= 0 &&
           start + static_cast<std::int64_t>(kFt8SymbolSamples) <= static_cast<std::int64_t>(buffer.size());
}

// A symbol touching the buffer's edge: f64 per sample, the missing samples zero.
std::complex<double> correlate_at_edge(std::span<const float> buffer, std::int64_t start, const float* ref_re,
                                       const float* ref_im) {
    const auto len = static_cast<std::int64_t>(buffer.size());
    double sum_re = 0.0, sum_im = 0.0;
    const std::int64_t j0 = std::max<std::int64_t>(0, -start);
    const std::int64_t j1 = std::min<std::int64_t>(static_cast<std::int64_t>(kFt8SymbolSamples), len - start);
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
        partial_sums(jobs.data(), m, re, im);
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

}  // namespace

std::complex<double> tone_correlate(std::span<const float> buffer, std::int64_t start, const float* ref_re,
                                    const float* ref_im) {
    std::complex<double> out;
    correlate_many(buffer, &start, &ref_re, &ref_im, 1, &out);
    return out;
}

namespace {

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
        for (std::size_t block : kCostasBlocks)
            for (std::size_t i = 0; i < n; ++i) {
                at[jobs] = starts[i] + static_cast<std::int64_t>(kFt8SymbolSamples * (block + k));
                re[jobs] = refs.re[kCostas[k]].data();
                im[jobs] = refs.im[kCostas[k]].data();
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

}  // namespace

double costas_score(std::span<const float> buffer, std::int64_t start, const ToneRefs& refs) {
    double score = 0.0;
    costas_scores(buffer, std::span<const std::int64_t>(&start, 1), refs, &score);
    return score;
}

// ---------------------------------------------------------------------------
// Candidate search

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
    std::vector<float> comb(rows * bases);
    const FftwfPlan& plan = search_fft_plan();
    run_ranges(executor, rows, params.threads, [&](std::size_t first_row, std::size_t end_row) {
        FftwfComplexBuffer in = fftwf_complex_buffer(kSearchFft);
        FftwfComplexBuffer out = fftwf_complex_buffer(kSearchFft);
        for (std::size_t i = 0; i < kSearchFft; ++i) in[i][0] = in[i][1] = 0.0f;
        for (std::size_t r = first_row; r < end_row; ++r) {
            const float* x = buffer.data() + r * kStepSamples;
            for (std::size_t i = 0; i < kFt8SymbolSamples; ++i) in[i][0] = x[i];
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
        for (std::size_t t = first_step; t < end_step; ++t) {
            for (std::size_t b = 0; b < bases; ++b) {
                std::array<float, 3> s{}, noise{};
                for (std::size_t block = 0; block < 3; ++block)
                    for (std::size_t k = 0; k < 7; ++k) {
                        const std::size_t r = t + 144 * block + 4 * k;
                        if (r >= rows) continue;
                        const float p = power[r * width + b + 2 * kCostas[k]];
                        s[block] += p;
                        noise[block] += (comb[r * bases + b] - p) / 7.0f;
                    }
                // A neighbour's tones or a fade over one outer block would
                // bury a signal whose other two blocks stand out clearly, so
                // the two adjacent pairs of blocks rank it as well. The score
                // it carries on stays the three blocks' one: pure noise
                // reaches high pair scores far more often.
                const float all = (s[0] + s[1] + s[2]) / (noise[0] + noise[1] + noise[2] + 1e-20f);
                const float first_pair = (s[0] + s[1]) / (noise[0] + noise[1] + 1e-20f);
                const float last_pair = (s[1] + s[2]) / (noise[1] + noise[2] + 1e-20f);
                scored[t * bases + b] = {t, lo + b, all, std::max({all, first_pair, last_pair})};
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

// ---------------------------------------------------------------------------
// Soft demodulation

void symbol_spectra(std::span<const float> buffer, std::int64_t start, const ToneRefs& refs,
                    SymbolSpectra& out) {
    frame_correlations(buffer, start, refs, out.z);
}

namespace {

// Signal and noise over a set of symbols, each with the tone taken to carry
// the signal: that tone's power against the mean of the other seven.
class EstimateSums {
public:
    void add(const SymbolSpectra& spectra, std::size_t symbol, std::size_t tone) {
        double others = 0.0;
        for (std::size_t t = 0; t < 8; ++t)
            if (t != tone) others += spectra.power(symbol, t);
        signal_sum_ += spectra.power(symbol, tone);
        noise_sum_ += others / 7.0;
        ++symbols_;
    }

    std::optional<SignalEstimate> estimate() const {
        const auto n = static_cast<double>(symbols_);
        SignalEstimate e;
        e.noise = noise_sum_ / n;
        if (!(e.noise > 0.0)) return std::nullopt;
        e.signal = signal_sum_ / n - e.noise;
        e.amplitude = std::sqrt(std::max(e.signal, 0.0));
        e.sigma2 = 0.5 * e.noise;
        e.quality = e.signal / e.noise;
        return e;
    }

private:
    double signal_sum_ = 0.0, noise_sum_ = 0.0;
    std::size_t symbols_ = 0;
};

}  // namespace

std::optional<SignalEstimate> estimate_signal(const SymbolSpectra& spectra) {
    EstimateSums sums;
    for (std::size_t block : kCostasBlocks)
        for (std::size_t k = 0; k < 7; ++k) sums.add(spectra, block + k, kCostas[k]);
    return sums.estimate();
}

namespace {

// The two forms of I0 behind ln_i0: the cut power series, used below 3.75,
// and above it the asymptotic form without its factor e^x.
double i0_series(double x) {
    const double y = x * x / 4.0;
    return (((y / 576.0 + 1.0 / 36.0) * y + 0.25) * y + 1.0) * y + 1.0;
}

double i0_tail(double x) {
    return (1.0 + 1.0 / (8.0 * x) + 9.0 / (128.0 * x * x)) / std::sqrt(2.0 * std::numbers::pi * x);
}

constexpr double kI0FormSwitch = 3.75;

// e^(ln_i0(x) - ln_i0(x_max)) for the x up to x_max, as the ratio of the
// I0 forms: no logarithm, and an exponential only above the switch. ln_i0
// rises with x (it even steps up at the switch), so the largest x holds
// the largest metric.
class I0Ratio {
public:
    explicit I0Ratio(double x_max)
        : x_max_(x_max),
          denominator_(x_max < kI0FormSwitch ? i0_series(x_max) : i0_tail(x_max)),
          series_factor_(x_max < kI0FormSwitch ? 1.0 : std::exp(-x_max)) {}

    double operator()(double x) const {
        if (x < kI0FormSwitch) return i0_series(x) * series_factor_ / denominator_;
        return std::exp(x - x_max_) * i0_tail(x) / denominator_;
    }

private:
    double x_max_;
    double denominator_;
    double series_factor_;
};

}  // namespace

double ln_i0(double x) {
    if (x < kI0FormSwitch) return std::log(i0_series(x));
    // x - ln(2 pi x) / 2 + ln(1 + 1/(8x) + 9/(128 x^2)), with one logarithm.
    return x + std::log(i0_tail(x));
}

namespace {

// Per-bit soft values of one symbol (3 bits) from the metrics m(tone).
void symbol_bits(const std::array<double, 8>& metric, float scale, float* out) {
    for (std::size_t j = 0; j < 3; ++j) {
        const unsigned mask = 4u >> j;
        std::array<double, 4> ones{}, zeros{};
        std::size_t n1 = 0, n0 = 0;
        for (unsigned v = 0; v < 8; ++v) {
            const double m = metric[kGray[v]];
            if (v & mask)
                ones[n1++] = m;
            else
                zeros[n0++] = m;
        }
        out[j] = clamp_soft(log_sum_exp(ones, 4) - log_sum_exp(zeros, 4), scale);
    }
}

}  // namespace

SoftBits soft_bits(const SymbolSpectra& spectra, double amplitude, double sigma2, float scale, double p) {
    SoftBits bits{};
    const double offset = amplitude * amplitude / (2.0 * sigma2);
    const double ln_keep = std::log1p(-p);
    const double ln_p = p > 0.0 ? std::log(p) : 0.0;
    for (std::size_t k = 0; k < 58; ++k) {
        const std::size_t s = data_symbol(k);
        std::array<double, 8> m{};
        for (std::size_t t = 0; t < 8; ++t) {
            m[t] = ln_i0(magnitude(spectra.z[s][t]) * amplitude / sigma2);
            if (p > 0.0) m[t] = log_sum_exp2(m[t] + ln_keep - offset, ln_p);
        }
        symbol_bits(m, scale, bits.data() + 3 * k);
    }
    return bits;
}

std::size_t faded_symbols(const SymbolSpectra& spectra, const SignalEstimate& estimate) {
    const double offset = estimate.amplitude * estimate.amplitude / (2.0 * estimate.sigma2);
    std::size_t faded = 0;
    for (std::size_t k = 0; k < 58; ++k) {
        const std::size_t s = data_symbol(k);
        double best = -std::numeric_limits<double>::infinity();
        for (std::size_t t = 0; t < 8; ++t) {
            const double v =
                ln_i0(magnitude(spectra.z[s][t]) * estimate.amplitude / estimate.sigma2) - offset;
            if (v > best) best = v;
        }
        if (best < 0.0) ++faded;
    }
    return faded;
}

namespace {

struct PhaseTrack {
    double intercept = 0.0;
    double slope = 0.0;
    double step(std::size_t s) const { return intercept + slope * static_cast<double>(s); }
};

std::optional<PhaseTrack> measure_phase_track(const SymbolSpectra& spectra, bool track_drift) {
    std::array<double, 3> t{}, phi{}, w{};
    std::complex<double> total(0.0, 0.0);
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t b = kCostasBlocks[i];
        std::complex<double> q(0.0, 0.0);
        for (std::size_t k = 0; k < 6; ++k)
            q += std::conj(spectra.z[b + k][kCostas[k]]) * spectra.z[b + k + 1][kCostas[k + 1]];
        t[i] = static_cast<double>(b + 3);
        phi[i] = std::atan2(q.imag(), q.real());
        w[i] = std::abs(q);
        total += q;
    }
    if (std::abs(total) == 0.0) return std::nullopt;
    const double psi = std::atan2(total.imag(), total.real());
    for (double& p : phi) {
        double d = p - psi;
        while (d > std::numbers::pi) d -= 2.0 * std::numbers::pi;
        while (d < -std::numbers::pi) d += 2.0 * std::numbers::pi;
        p = psi + d;
    }
    double sw = 0.0, st = 0.0, sp = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        sw += w[i];
        st += w[i] * t[i];
        sp += w[i] * phi[i];
    }
    const double t_mean = st / sw, phi_mean = sp / sw;
    double d = 0.0, n = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        d += w[i] * (t[i] - t_mean) * (t[i] - t_mean);
        n += w[i] * (t[i] - t_mean) * (phi[i] - phi_mean);
    }
    const double slope = d > 0.0 ? n / d : 0.0;
    const double intercept = phi_mean - slope * t_mean;
    if (track_drift) return PhaseTrack{intercept, slope};
    return PhaseTrack{intercept + 36.0 * slope, 0.0};
}

// Soft values of one coherent group from the weights e(v) = exp(m(v) - M) of
// its combinations: ln of the weight with the bit set minus ln of the weight
// with it clear. The bits are taken lowest first: after each, neighbouring
// weights are added in pairs, so the next bit sorts the even and odd entries
// again: a third of the adds of summing each bit over all combinations.
void group_bits(const double* weight, std::size_t combos, std::size_t group_bits_count, float scale,
                float* out) {
    std::array<double, 512> sums;
    std::copy(weight, weight + combos, sums.begin());
    std::size_t count = combos;
    for (std::size_t k = 0; k < group_bits_count; ++k) {
        double zeros = 0.0, ones = 0.0;
        for (std::size_t u = 0; u < count / 2; ++u) {
            zeros += sums[2 * u];
            ones += sums[2 * u + 1];
            sums[u] = sums[2 * u] + sums[2 * u + 1];
        }
        count /= 2;
        out[group_bits_count - 1 - k] = clamp_soft(std::log(ones) - std::log(zeros), scale);
    }
}

}  // namespace

std::optional<CoherentBits> coherent_soft_bits(const SymbolSpectra& spectra, const SignalEstimate& estimate,
                                               std::uint64_t coherent, bool track_drift, float scale,
                                               double p) {
    const std::optional<PhaseTrack> track = measure_phase_track(spectra, track_drift);
    if (!track) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(coherent, 3));
    const double a_over = estimate.amplitude / estimate.sigma2;
    CoherentBits out;
    if (p > 0.0) out.erasure.emplace();
    std::array<double, 512> argument{};
    std::array<double, 512> weight{};
    std::array<double, 512> erased{};
    std::size_t pos = 0;
    for (std::size_t half_start : {std::size_t{7}, std::size_t{43}}) {
        const std::size_t half_end = half_start + 29;
        for (std::size_t s0 = half_start; s0 < half_end;) {
            const std::size_t g = std::min(n, half_end - s0);
            // Each symbol's eight tone values, already rotated back by the
            // phase advance accumulated since the group's first symbol.
            std::array<std::array<std::complex<double>, 8>, 3> rotated{};
            double theta = 0.0;
            for (std::size_t k = 0; k < g; ++k) {
                if (k > 0) theta += track->step(s0 + k - 1);
                const std::complex<double> unit(std::cos(theta), -std::sin(theta));
                for (std::size_t v = 0; v < 8; ++v) rotated[k][v] = spectra.z[s0 + k][kGray[v]] * unit;
            }
            const std::size_t combos = std::size_t{1} << (3 * g);
            // NaN arguments never hold the largest metric.
            double x_max = -std::numeric_limits<double>::infinity();
            for (std::size_t v = 0; v < combos; ++v) {
                std::complex<double> z(0.0, 0.0);
                for (std::size_t k = 0; k < g; ++k) z += rotated[k][(v >> (3 * (g - 1 - k))) & 7];
                argument[v] = magnitude(z) * a_over;
                if (argument[v] > x_max) x_max = argument[v];
            }
            const double m_max = x_max >= 0.0 ? ln_i0(x_max) : -std::numeric_limits<double>::infinity();
            const I0Ratio ratio(x_max);
            for (std::size_t v = 0; v < combos; ++v) weight[v] = ratio(argument[v]);
            group_bits(weight.data(), combos, 3 * g, scale, out.plain.data() + pos);
            if (out.erasure) {
                const double q = std::pow(1.0 - p, static_cast<double>(g));
                if (1.0 - q > 0.0) {
                    // m'(v) = LSE(m(v) + shift, ln(1 - q)) is increasing in m(v), so its largest
                    // value M' belongs to M, and exp(m'(v) - M') = e(v) e^(M + shift - M') +
                    // (1 - q) e^(-M'): the erasure weights follow from the plain ones.
                    const double shift = std::log(q) - static_cast<double>(g) * estimate.amplitude *
                                                           estimate.amplitude / estimate.noise;
                    const double ln_lost = std::log(1.0 - q);
                    const double m_erased = log_sum_exp2(m_max + shift, ln_lost);
                    const double kept = std::exp(m_max + shift - m_erased);
                    const double lost = std::exp(ln_lost - m_erased);
                    for (std::size_t v = 0; v < combos; ++v) erased[v] = weight[v] * kept + lost;
                    group_bits(erased.data(), combos, 3 * g, scale, out.erasure->data() + pos);
                } else {
                    group_bits(weight.data(), combos, 3 * g, scale, out.erasure->data() + pos);
                }
            }
            pos += 3 * g;
            s0 += g;
        }
    }
    return out;
}

std::optional<SignalEstimate> estimate_from_data(const SymbolSpectra& spectra,
                                                 std::span<const std::uint8_t, 79> strongest) {
    EstimateSums sums;
    for (std::size_t k = 0; k < 58; ++k) sums.add(spectra, data_symbol(k), strongest[data_symbol(k)]);
    return sums.estimate();
}

std::array<std::uint8_t, 79> strongest_tones(const SymbolSpectra& spectra) {
    std::array<std::uint8_t, 79> tones{};
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        // NaN powers never win.
        double best = -std::numeric_limits<double>::infinity();
        std::uint8_t best_tone = 0;
        for (std::size_t t = 0; t < 8; ++t) {
            const double p = spectra.power(s, t);
            if (p >= best) {
                best = p;
                best_tone = static_cast<std::uint8_t>(t);
            }
        }
        tones[s] = best_tone;
    }
    return tones;
}

double tone_quality(const SymbolSpectra& spectra, std::span<const std::uint8_t, 79> tones) {
    double x = 0.0, y = 0.0;
    for (std::size_t k = 0; k < 58; ++k) {
        const std::size_t s = data_symbol(k);
        const std::size_t b = tones[s];
        double e = 0.0;
        for (std::size_t t = 0; t < 8; ++t)
            if (t != b) e += spectra.power(s, t);
        x += spectra.power(s, b) - e / 7.0;
        y += e / 7.0;
    }
    const double a = 58.0;
    const double noise = y / a;
    if (!(noise > 0.0)) return 0.0;
    return x / (noise * std::sqrt(8.0 * a / 7.0));
}

// ---------------------------------------------------------------------------
// Candidate decoding

const ToneRefs& CandidateScratch::refs(double freq_hz, const RotationTable& rotation) {
    for (std::size_t i = 0; i < cached_; ++i)
        if (freqs_[i] == freq_hz) return refs_[i];
    const std::size_t slot = cached_ < refs_.size() ? cached_++ : (evict_++ % refs_.size());
    tone_refs(freq_hz, rotation, refs_[slot]);
    freqs_[slot] = freq_hz;
    return refs_[slot];
}

void CandidateScratch::forget_refs() {
    cached_ = 0;
    evict_ = 0;
}

SymbolSpectra& CandidateScratch::spectra_to_keep(std::int64_t start, double freq_hz) {
    if (kept_count_ == kept_.size()) return spectra;
    kept_at_[kept_count_] = {start, freq_hz};
    return kept_[kept_count_++];
}

const SymbolSpectra& CandidateScratch::frame_spectra(std::span<const float> buffer, std::int64_t start,
                                                     double freq_hz, const RotationTable& rotation) {
    for (std::size_t i = 0; i < kept_count_; ++i)
        if (kept_at_[i].start == start && kept_at_[i].freq_hz == freq_hz) return kept_[i];
    symbol_spectra(buffer, start, refs(freq_hz, rotation), spectra);
    return spectra;
}

void CandidateScratch::forget_frames() {
    kept_count_ = 0;
}

namespace {

enum class Route { Bp, Osd, Ap, Repeat };

struct Found {
    Payload77 payload{};
    Route route = Route::Bp;
    float osd_distance = 0.0f;
    bool weak = false;
    // The hypothesis or repeat-match label.
    std::string label;
};

int parity_errors(const SoftBits& bits) {
    return ldpc_parity_errors(std::span<const float, LDPC_N>(bits));
}

std::optional<Payload77> belief_propagation(const SoftBits& bits, std::uint64_t iterations) {
    const auto limit = static_cast<int>(std::min<std::uint64_t>(iterations, std::numeric_limits<int>::max()));
    const std::optional<Codeword174> cw = ldpc_decode(std::span<const float, LDPC_N>(bits), limit);
    if (!cw || !codeword_crc_ok(*cw)) return std::nullopt;
    return payload_from_codeword(*cw);
}

std::string message_text(const Payload77& payload) {
    CallHashes table;
    if (std::optional<std::string> text = unpack77(payload, table)) return *text;
    return fmt::format("<message type i3={} not supported yet>", (payload[9] >> 3) & 7);
}

std::int32_t snr_from(double s_dec, double n_dec) {
    const double ratio = std::max(s_dec - n_dec, 0.001 * n_dec) * 2.4 / (n_dec * 0.5 * 1920.0);
    const double db = 10.0 * std::log10(ratio);
    if (std::isnan(db)) return -50;
    return static_cast<std::int32_t>(std::clamp(std::round(db), -50.0, 50.0));
}

// Soft entries of earlier cycles near the candidate: at most one per cycle,
// the nearest in frequency (the earlier in list order on equal distance).
std::vector<const SoftEntry*> history_picks(const RecentHistory& recent, double freq_hz, double dt_s) {
    std::vector<const SoftEntry*> picks;
    for (const SoftEntry& e : recent.entries) {
        if (!(std::abs(e.freq_hz - freq_hz) <= 1.6 && std::abs(e.dt_s - dt_s) <= 0.4)) continue;
        const auto same =
            std::find_if(picks.begin(), picks.end(), [&](const SoftEntry* p) { return p->cycle == e.cycle; });
        if (same == picks.end())
            picks.push_back(&e);
        else if (std::abs(e.freq_hz - freq_hz) < std::abs((*same)->freq_hz - freq_hz))
            *same = &e;
    }
    return picks;
}

// The candidate's set plus the picks' soft values (their coherent ones when
// `coherent` and a pick has them); not clamped.
SoftBits joint_set(const SoftBits& own, const std::vector<const SoftEntry*>& picks, bool coherent) {
    SoftBits sum = own;
    for (const SoftEntry* p : picks) {
        const std::array<float, 174>& bits = coherent && p->coherent_used ? p->llr2 : p->llr;
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += bits[i];
    }
    return sum;
}

void set_payload_bits(Payload77& payload, std::size_t first, std::size_t count, std::uint32_t value) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t bit = first + i;
        const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
        if ((value >> (count - 1 - i)) & 1u)
            payload[bit / 8] |= mask;
        else
            payload[bit / 8] &= static_cast<std::uint8_t>(~mask);
    }
}

// The follow-ups of a standard two-call message: no report, RRR, RR73, 73,
// then the reports -30..+32 without and with the R flag.
std::vector<Payload77> follow_up_variants(const Payload77& payload) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fields;  // (R flag, grid/report field)
    for (std::uint32_t v = 32401; v <= 32404; ++v) fields.emplace_back(0, v);
    for (std::uint32_t r : {0u, 1u})
        for (int x = -30; x <= 32; ++x) fields.emplace_back(r, static_cast<std::uint32_t>(32435 + x));
    std::vector<Payload77> variants;
    variants.reserve(fields.size());
    for (const auto& [r, v] : fields) {
        Payload77 variant = payload;
        set_payload_bits(variant, 58, 1, r);
        set_payload_bits(variant, 59, 15, v);
        variants.push_back(variant);
    }
    return variants;
}

}  // namespace

std::optional<RepeatMatch> match_repeats(const SymbolSpectra& spectra, double freq_hz, double dt_s,
                                         const RecentHistory& recent, const DecodeParams& params) {
    struct Scored {
        double score;
        Payload77 payload;
        bool is_repeat;
    };
    std::vector<Scored> scored;
    for (const DecodedSignal& signal : recent.signals) {
        if (!(std::abs(signal.freq_hz - freq_hz) <= 2.0 && std::abs(signal.dt_s - dt_s) <= 0.6)) continue;
        scored.push_back({tone_quality(spectra, signal.tones), signal.payload, true});
        const unsigned i3 = (signal.payload[9] >> 3) & 7;
        if (i3 != 1) continue;
        for (const Payload77& variant : follow_up_variants(signal.payload)) {
            if (variant == signal.payload) continue;
            const Ft8Tones tones = encode_ft8(variant);
            scored.push_back({tone_quality(spectra, tones), variant, false});
        }
    }
    if (scored.empty()) return std::nullopt;
    // NaN scores (from NaN samples) sort last and never win.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (std::isnan(a.score) || std::isnan(b.score)) return !std::isnan(a.score) && std::isnan(b.score);
        return a.score > b.score;
    });
    const Scored& best = scored.front();
    if (!(best.score >= params.joint_min_score)) return std::nullopt;
    const auto rival = std::find_if(scored.begin() + 1, scored.end(),
                                    [&](const Scored& s) { return s.payload != best.payload; });
    if (rival != scored.end() && best.score - rival->score < params.joint_margin) return std::nullopt;
    return RepeatMatch{best.payload, best.is_repeat ? "repeat" : "pair"};
}

std::optional<DecodedCandidate> demod_decode(const PassContext& ctx, std::int64_t start, double freq_hz,
                                             float sync, bool deep, CandidateScratch& scratch,
                                             std::optional<SoftEntry>& soft_entry) {
    const DecodeParams& params = ctx.params;
    const SymbolSpectra& spectra = scratch.frame_spectra(ctx.buffer, start, freq_hz, ctx.rotation);
    const std::optional<SignalEstimate> estimate = estimate_signal(spectra);
    if (!estimate) return std::nullopt;

    const SoftBits plain =
        soft_bits(spectra, estimate->amplitude, estimate->sigma2, params.metric_scale, 0.0);
    const bool second_metric = faded_symbols(spectra, *estimate) >= params.alt_metric_min_symbols &&
                               params.alt_metric_weight > 0.0 &&
                               estimate->quality >= params.alt_metric_min_quality;
    std::optional<SoftBits> alternative;
    if (second_metric)
        alternative = soft_bits(spectra, estimate->amplitude, estimate->sigma2, params.metric_scale,
                                params.alt_metric_weight);
    std::optional<CoherentBits> coherent;
    if (params.coherent >= 2 && estimate->quality >= params.alt_metric_min_quality)
        coherent = coherent_soft_bits(spectra, *estimate, params.coherent, params.track_drift,
                                      params.metric_scale, second_metric ? params.alt_metric_weight : 0.0);
    const double dt_s = dt_of_start(start);
    const std::array<std::uint8_t, 79> strongest = strongest_tones(spectra);
    // The Costas estimate rests on 21 symbols: a neighbour's tone or a fade
    // on a few of them inflates the noise or hides the signal, and the soft
    // values shrink towards zero, so belief propagation stalls even on an
    // almost error-free frame. The data symbols' strongest tones give a
    // second scale for the same metric.
    std::optional<SoftBits> data_scaled;
    if (const std::optional<SignalEstimate> data = estimate_from_data(spectra, strongest))
        data_scaled = soft_bits(spectra, data->amplitude, data->sigma2, params.metric_scale, 0.0);

    // Same-parity history: earlier soft values at this place, and this try's
    // own for the cycles to come.
    std::vector<const SoftEntry*> picks;
    std::optional<SoftBits> joint_plain, joint_coherent;
    if (ctx.recent != nullptr) {
        picks = history_picks(*ctx.recent, freq_hz, dt_s);
        if (!picks.empty()) {
            joint_plain = joint_set(plain, picks, false);
            if (coherent) joint_coherent = joint_set(coherent->plain, picks, true);
        }
        SoftEntry& entry = soft_entry.emplace();
        entry.cycle = ctx.recent->cycle;
        entry.freq_hz = freq_hz;
        entry.dt_s = dt_s;
        entry.quality = estimate->quality;
        entry.llr = plain;
        entry.coherent_used = coherent.has_value();
        if (coherent) entry.llr2 = coherent->plain;
        entry.tones = strongest;
    }

    // Soft-bit sets, in the order belief propagation tries them.
    struct SetTry {
        const SoftBits* bits;
        bool pre_check;
        bool history;
    };
    const std::array<SetTry, 7> sets = {{
        {&plain, true, false},
        {coherent ? &coherent->plain : nullptr, true, false},
        {joint_coherent ? &*joint_coherent : nullptr, false, true},
        {joint_plain ? &*joint_plain : nullptr, false, true},
        {alternative ? &*alternative : nullptr, false, false},
        {coherent && coherent->erasure ? &*coherent->erasure : nullptr, false, false},
        {data_scaled ? &*data_scaled : nullptr, true, false},
    }};
    std::optional<Found> found;
    bool history_flag = false;
    for (const SetTry& set : sets) {
        if (set.bits == nullptr) continue;
        if (set.pre_check && static_cast<std::uint64_t>(parity_errors(*set.bits)) > params.bp_max_unsatisfied)
            continue;
        if (std::optional<Payload77> payload = belief_propagation(*set.bits, params.bp_iterations)) {
            found = Found{*payload, Route::Bp, 0.0f, false, {}};
            history_flag = set.history;
            break;
        }
    }

    const SoftBits* best = &plain;
    int unsatisfied = parity_errors(plain);
    const auto prefer = [&](const SoftBits& bits) {
        const int errors = parity_errors(bits);
        if (errors >= unsatisfied) return false;
        best = &bits;
        unsatisfied = errors;
        return true;
    };
    if (coherent) prefer(coherent->plain);
    if (!found) {
        if (joint_coherent && prefer(*joint_coherent)) history_flag = true;
        if (joint_plain && prefer(*joint_plain)) history_flag = true;
    }
    const auto u = static_cast<std::uint64_t>(unsatisfied);

    const bool go_deeper = second_metric || u <= params.bp_max_unsatisfied || history_flag;
    if (!found && go_deeper) {
        std::uint64_t limit = params.osd_max_unsatisfied;
        float max_distance = params.osd_max_distance;
        if (params.osd_max_unsatisfied_alt > params.osd_max_unsatisfied) {
            limit = params.osd_max_unsatisfied_alt;
            max_distance = std::max(params.osd_max_distance, params.osd_max_distance_alt);
        }
        // History-combined sets have their own agreement test below, and
        // signals they decode may sit below the search-score floor.
        const bool search_score_ok = history_flag || sync >= params.osd_min_sync;
        if (u <= limit && params.osd_order > 0 && deep && search_score_ok) {
            const auto order = static_cast<int>(std::min<std::uint64_t>(params.osd_order, 4));
            const auto checks = static_cast<int>(std::min<std::uint64_t>(params.osd_crc_checks, 1u << 20));
            const std::optional<OsdResult> osd =
                osd_decode(std::span<const float, LDPC_N>(*best), order, checks,
                           [](const Codeword174& cw) { return codeword_crc_ok(cw); });
            if (osd && osd->distance <= max_distance) {
                const bool weak = u > params.osd_max_unsatisfied || osd->distance > params.osd_max_distance;
                found = Found{payload_from_codeword(osd->codeword), Route::Osd, osd->distance, weak, {}};
            }
        }
    }
    if (!found && go_deeper && ctx.hypotheses != nullptr) {
        const std::span<const std::size_t> ranked =
            rank_ap_hypotheses(*ctx.hypotheses, std::span<const float, LDPC_N>(*best), params.ap_top,
                               params.ap_min_score, scratch.ap_rank);
        for (const std::size_t h : ranked) {
            const ApHypothesis& hypothesis = (*ctx.hypotheses)[h];
            SoftBits forced = *best;
            for (const auto& [position, value] : hypothesis.known_bits)
                forced[position] = value ? kSoftClamp : -kSoftClamp;
            if (std::optional<Payload77> payload = belief_propagation(forced, params.ap_bp_iterations)) {
                found = Found{*payload, Route::Ap, 0.0f, false, hypothesis.label};
                break;
            }
        }
    }
    if (!found && ctx.recent != nullptr) {
        if (std::optional<RepeatMatch> match = match_repeats(spectra, freq_hz, dt_s, *ctx.recent, params))
            found = Found{match->payload, Route::Repeat, 0.0f, false, std::move(match->label)};
    }
    if (!found) return std::nullopt;

    Payload77 payload = found->payload;
    payload[9] &= 0xF8;
    const std::string text = message_text(payload);
    const unsigned i3 = (payload[9] >> 3) & 7;
    if (i3 == 4 && !is_plausible_text(text)) return std::nullopt;

    const Ft8Tones tones = encode_ft8(payload);
    double s_sum = 0.0, n_sum = 0.0;
    std::uint64_t matches = 0;
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        double others = 0.0;
        for (std::size_t t = 0; t < 8; ++t)
            if (t != tones[s]) others += spectra.power(s, t);
        s_sum += spectra.power(s, tones[s]);
        n_sum += others / 7.0;
        if (strongest[s] == tones[s]) ++matches;
    }
    const double s_dec = s_sum / 79.0, n_dec = n_sum / 79.0;

    // Riskier routes must be borne out by the received tones. A repeat match
    // has no CRC of its own behind it, and a false one could be answered and
    // logged automatically: it needs the tone matches of a plain decode.
    bool final_test = true;
    if (found->route == Route::Repeat) {
        if (matches < params.min_tone_matches) return std::nullopt;
        final_test = false;
    } else if (found->route == Route::Bp && !history_flag) {
        final_test = false;
    } else if (history_flag) {
        std::uint64_t agreement = 0;  // H: the picks' strongest tones that equal the decoded ones
        for (const SoftEntry* p : picks)
            for (std::size_t s = 0; s < kFt8Symbols; ++s) agreement += p->tones[s] == tones[s];
        if (matches < 22 || matches + agreement < 21 * picks.size() + params.min_tone_matches)
            return std::nullopt;
    } else if (found->route == Route::Osd) {
        const bool enough = found->weak ? matches >= params.weak_osd_min_matches && is_two_call_message(text)
                                        : matches >= params.min_tone_matches;
        if (!enough) return std::nullopt;
    } else if (matches < params.ap_min_matches) {
        return std::nullopt;
    }
    if (final_test) {
        CallHashes fresh;
        if (!unpack77(payload, fresh)) return std::nullopt;
        if (!params.contest_types && is_contest_payload(payload)) return std::nullopt;
    }

    DecodedCandidate out;
    DecodeResult& r = out.result;
    r.message = text;
    if (found->route == Route::Ap || found->route == Route::Repeat) r.ap = found->label;
    r.osd = found->route == Route::Osd;
    r.osd_distance = r.osd ? found->osd_distance : 0.0f;
    r.freq_hz = freq_hz;
    r.dt_s = dt_s;
    r.unsatisfied_checks = u;
    r.matches = matches;
    r.snr_db = snr_from(s_dec, n_dec);
    r.sync = sync;
    r.payload = payload;
    out.start_sample = start;
    out.freq_hz = freq_hz;
    std::copy(tones.begin(), tones.end(), out.tones.begin());
    out.tone_power = s_dec;
    return out;
}

// ---------------------------------------------------------------------------
// Candidate alignment

namespace {

struct AlignTrial {
    double score = 0.0;
    std::int64_t start = 0;
    double freq_hz = 0.0;
};

// Highest first; NaN scores sort as lowest.
bool trial_before(const AlignTrial& a, const AlignTrial& b) {
    const bool a_nan = std::isnan(a.score), b_nan = std::isnan(b.score);
    if (a_nan || b_nan) return !a_nan && b_nan;
    return a.score > b.score;
}

double full_alignment_score(std::span<const float> buffer, const AlignTrial& trial, const ToneRefs& refs,
                            SymbolSpectra& spectra) {
    frame_correlations(buffer, trial.start, refs, spectra.z);
    double sum = 0.0;
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        double best = 0.0;
        for (std::size_t t = 0; t < 8; ++t) {
            const double p = spectra.power(s, t);
            if (p > best) best = p;
        }
        sum += best;
    }
    return sum;
}

}  // namespace

std::optional<DecodedCandidate> decode_candidate(const PassContext& ctx, const SyncCandidate& candidate,
                                                 std::uint64_t rank, bool deep, CandidateScratch& scratch) {
    const DecodeParams& params = ctx.params;
    scratch.forget_refs();
    // The frames measured here serve only this candidate's tries.
    struct FramesGuard {
        CandidateScratch& scratch;
        ~FramesGuard() { scratch.forget_frames(); }
    } frames_guard{scratch};
    scratch.forget_frames();
    std::array<AlignTrial, 57> trials{};
    std::size_t count = 0;
    const auto start0 = static_cast<std::int64_t>(candidate.time_step * kStepSamples);
    const double f_c = static_cast<double>(candidate.bin) * kBinHz;
    for (int c = -3; c <= 3; ++c) {
        const double f = f_c + 0.75 * c;
        std::array<std::int64_t, 7> starts;
        for (std::size_t i = 0; i < 7; ++i) starts[i] = start0 - 240 + 80 * static_cast<std::int64_t>(i);
        std::array<double, 7> scores;
        costas_scores(ctx.buffer, starts, scratch.refs(f, ctx.rotation), scores.data());
        for (std::size_t i = 0; i < 7; ++i) trials[count++] = {scores[i], starts[i], f};
    }
    std::stable_sort(trials.begin(), trials.begin() + count, trial_before);

    std::uint64_t budget = 1;
    if (deep) {
        budget = (params.reduced_align_from == 0 || rank < params.reduced_align_from)
                     ? params.align_tries
                     : std::min(params.reduced_align_tries, params.align_tries);
        budget = std::max<std::uint64_t>(budget, 1);
    }

    if (deep && budget >= 2) {
        const AlignTrial best = trials[0];
        for (double df : {-0.375, 0.0, 0.375}) {
            const double f = best.freq_hz + df;
            const ToneRefs& refs = scratch.refs(f, ctx.rotation);
            for (int d : {-40, 0, 40}) {
                if (d == 0 && df == 0.0) continue;
                trials[count++] = {costas_score(ctx.buffer, best.start + d, refs), best.start + d, f};
            }
        }
        std::stable_sort(trials.begin(), trials.begin() + count, trial_before);
        if (params.align_full > 0) {
            const std::size_t u = std::min<std::size_t>(count, params.align_full);
            for (std::size_t i = 0; i < u; ++i) {
                trials[i].score =
                    full_alignment_score(ctx.buffer, trials[i], scratch.refs(trials[i].freq_hz, ctx.rotation),
                                         scratch.spectra_to_keep(trials[i].start, trials[i].freq_hz));
            }
            std::stable_sort(trials.begin(), trials.begin() + u, trial_before);
        }
    }

    const double threshold = trials[0].score * params.align_keep_ratio;
    const std::size_t tries = static_cast<std::size_t>(std::min<std::uint64_t>(budget, count));
    for (std::size_t i = 0; i < tries; ++i) {
        if (i > 0 && params.align_full >= budget && threshold > trials[i].score) break;
        std::optional<SoftEntry> soft_entry;
        std::optional<DecodedCandidate> decoded =
            demod_decode(ctx, trials[i].start, trials[i].freq_hz, candidate.score, deep, scratch, soft_entry);
        if (decoded) return decoded;
        if (ctx.recent != nullptr && soft_entry) {
            std::lock_guard lock(ctx.recent->new_entries_mutex);
            ctx.recent->new_entries.push_back(*soft_entry);
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The slot decoder

namespace {

struct WorkItem {
    std::uint64_t rank = 0;
    SyncCandidate candidate;
    bool retry = false;
    std::size_t cache_index = 0;
};

struct FailedCandidate {
    std::uint64_t bin = 0;
    std::uint64_t time_step = 0;
    std::size_t subtracted_count = 0;
    std::size_t calls_known = 0;
    bool deep = false;
};

void log_failure(const LogSink& log, const WorkItem& item, const char* what) noexcept {
    try {
        write_line(log, what != nullptr
                            ? fmt::format("decoder: candidate at bin {} failed: {}", item.candidate.bin, what)
                            : fmt::format("decoder: candidate at bin {} failed", item.candidate.bin));
    } catch (...) {}
}

// Runs one work item; a failure costs only this candidate, and never
// escapes, so an item that began always ends.
std::optional<DecodedCandidate> run_item(const PassContext& ctx, const WorkItem& item,
                                         CandidateScratch& scratch, const LogSink& log) noexcept {
    try {
        const bool deep = item.rank < ctx.params.osd_candidates;
        PassContext own = ctx;
        if (item.rank >= ctx.params.ap_candidates) own.hypotheses = nullptr;
        return decode_candidate(own, item.candidate, item.rank, deep, scratch);
    } catch (const std::exception& e) {
        log_failure(log, item, e.what());
    } catch (...) {
        log_failure(log, item, nullptr);
    }
    return std::nullopt;
}

// Decodes the work items of a pass ahead of their acceptance, on tasks of the
// caller's executor. Decoding only reads the buffer snapshot given to start(),
// and nothing a batch's outcome depends on changes until a decode is
// accepted; so while batches accept nothing, the items of the following
// batches decoded early have exactly the outcome they would have had in their
// own batch. The slot decoder stops the pool and starts it afresh after every
// batch that accepted a decode.
//
// A task never waits: it decodes items while any may begin, then ends. take()
// decodes an item itself when no task has begun it, and waits only for an
// item a task is decoding; so decodes that share an executor, or an executor
// busy elsewhere, slow a decode down but never block it.
class LookAheadPool {
public:
    // Up to `helpers` tasks at a time, fewer when the executor runs fewer.
    LookAheadPool(Executor* executor, std::size_t helpers, const DecodeParams& params,
                  const RotationTable& rotation, RecentHistory* recent, const LogSink& log)
        : executor_(executor),
          helpers_(executor != nullptr ? std::min(helpers, executor->concurrency()) : 0),
          shared_(std::make_shared<Shared>(params, rotation, recent, log, helpers_)) {}

    // Tasks still queued find the pool closed and end without decoding.
    ~LookAheadPool() { stop(); }

    LookAheadPool(const LookAheadPool&) = delete;
    LookAheadPool& operator=(const LookAheadPool&) = delete;

    // Takes `items`, to be decoded in order against `buffer` and the pass's
    // hypotheses, which must stay unchanged until stop(). Nothing begins
    // before allow().
    void start(std::span<const float> buffer, const std::vector<ApHypothesis>* hypotheses,
               std::vector<WorkItem> items) {
        Shared& s = *shared_;
        std::lock_guard lock(s.mutex);
        s.buffer = buffer;
        s.hypotheses = hypotheses;
        s.items = std::move(items);
        s.outcomes.assign(s.items.size(), std::nullopt);
        s.state.assign(s.items.size(), ItemState::Waiting);
        s.next = 0;
        s.limit = 0;
        s.open = true;
    }

    // Lets the items before `limit` begin (a lower limit than before holds
    // back the ones not yet begun).
    void allow(std::size_t limit) {
        Shared& s = *shared_;
        std::size_t to_post = 0;
        {
            std::lock_guard lock(s.mutex);
            s.limit = std::min(limit, s.items.size());
            const std::size_t waiting = s.limit > s.next ? s.limit - s.next : 0;
            to_post = std::min(helpers_ - s.tasks, waiting);
            s.tasks += to_post;
        }
        for (std::size_t posted = 0; posted < to_post; ++posted) {
            try {
                executor_->post([shared = shared_] { shared->decode_while_allowed(); });
            } catch (const std::exception&) {
                // The items not taken by a task are decoded by take().
                std::lock_guard lock(s.mutex);
                s.tasks -= to_post - posted;
                break;
            }
        }
    }

    // The outcome of item i: decoded here with `scratch` when no task has
    // begun it, else waited for.
    std::optional<DecodedCandidate> take(std::size_t i, CandidateScratch& scratch) {
        Shared& s = *shared_;
        std::unique_lock lock(s.mutex);
        if (s.state[i] == ItemState::Waiting) {
            s.state[i] = ItemState::Done;
            lock.unlock();
            return run_item(s.context(), s.items[i], scratch, s.log);
        }
        s.item_done.wait(lock, [&] { return s.state[i] == ItemState::Done; });
        return std::move(s.outcomes[i]);
    }

    // No further item begins; returns once the ones the tasks run have ended.
    void stop() {
        Shared& s = *shared_;
        std::unique_lock lock(s.mutex);
        s.open = false;
        s.item_done.wait(lock, [&] { return s.running == 0; });
    }

private:
    enum class ItemState : std::uint8_t { Waiting, Running, Done };

    // What the tasks use; they own it with the pool, since a task may start
    // after the pool has gone. The references are read only while an item
    // runs, which stop() outlasts.
    struct Shared {
        Shared(const DecodeParams& params, const RotationTable& rotation, RecentHistory* recent,
               const LogSink& log, std::size_t helpers)
            : params(params), rotation(rotation), recent(recent), log(log) {
            // One scratch per task that can run at once, made here so that
            // a task never allocates.
            for (std::size_t i = 0; i < helpers; ++i)
                free_scratch.push_back(std::make_unique<CandidateScratch>());
        }

        PassContext context() const { return PassContext{buffer, params, rotation, hypotheses, recent}; }

        void decode_while_allowed() {
            std::unique_lock lock(mutex);
            for (;;) {
                while (next < limit && state[next] != ItemState::Waiting) ++next;
                if (!open || next >= limit) {
                    --tasks;
                    return;
                }
                const std::size_t i = next++;
                state[i] = ItemState::Running;
                ++running;
                std::unique_ptr<CandidateScratch> scratch = std::move(free_scratch.back());
                free_scratch.pop_back();
                lock.unlock();
                std::optional<DecodedCandidate> outcome = run_item(context(), items[i], *scratch, log);
                lock.lock();
                free_scratch.push_back(std::move(scratch));
                outcomes[i] = std::move(outcome);
                state[i] = ItemState::Done;
                --running;
                item_done.notify_all();
            }
        }

        const DecodeParams& params;
        const RotationTable& rotation;
        RecentHistory* const recent;
        const LogSink& log;
        // Guards everything below. buffer, hypotheses and items change only
        // in start(), while no item is running, so running items read them
        // unlocked.
        std::mutex mutex;
        std::condition_variable item_done;
        std::span<const float> buffer;
        const std::vector<ApHypothesis>* hypotheses = nullptr;
        std::vector<WorkItem> items;
        std::vector<std::optional<DecodedCandidate>> outcomes;
        std::vector<ItemState> state;
        // Items before `next` have all begun; those from `limit` on may not.
        std::size_t next = 0;
        std::size_t limit = 0;
        std::size_t running = 0;
        // Tasks posted and not yet ended.
        std::size_t tasks = 0;
        bool open = false;
        std::vector<std::unique_ptr<CandidateScratch>> free_scratch;
    };

    Executor* const executor_;
    const std::size_t helpers_;
    const std::shared_ptr<Shared> shared_;
};

// Cycles c-2, c-4 and c-6: the same transmitting period as c.
bool same_parity_earlier(std::int64_t earlier, std::int64_t cycle) {
    const std::int64_t d = cycle - earlier;
    return earlier < cycle && d <= 6 && d % 2 == 0;
}

// What the history keeps: both parities, up to six cycles back.
bool within_six_cycles(std::int64_t earlier, std::int64_t cycle) {
    return earlier < cycle && cycle - earlier <= 6;
}

// The entries best quality first (stable), each dropped when a better one
// lies within 1 Hz and 0.4 s: the same signal tried more than once.
std::vector<SoftEntry> distinct_by_quality(std::vector<SoftEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SoftEntry& a, const SoftEntry& b) { return a.quality > b.quality; });
    std::vector<SoftEntry> kept;
    for (SoftEntry& e : entries) {
        const bool near_kept = std::any_of(kept.begin(), kept.end(), [&](const SoftEntry& k) {
            return std::abs(k.freq_hz - e.freq_hz) < 1.0 && std::abs(k.dt_s - e.dt_s) < 0.4;
        });
        if (!near_kept) kept.push_back(std::move(e));
    }
    return kept;
}

class SlotDecoder {
public:
    SlotDecoder(std::span<const float> samples, const DecodeParams& params, const DecodeContext& context,
                CallHashes& hashes, const DecodeCallback& callback, RecentHistory* recent)
        : params_(params),
          context_(context),
          hashes_(hashes),
          callback_(callback),
          recent_(recent),
          noise_floor_(samples),
          rotation_(make_rotation_table()),
          deep_limit_(std::max(params.osd_candidates, params.ap_candidates)),
          batch_size_(static_cast<std::size_t>(std::max<std::uint64_t>(params.threads, 1))) {
        buffer_.assign(std::max(samples.size(), kFt8SlotSamples) + kFt8SlotTail, 0.0f);
        std::copy(samples.begin(), samples.end(), buffer_.begin() + kFt8SlotOffset);
        if (batch_size_ > 1) {
            pool_.emplace(context_.executor, batch_size_, params_, rotation_, recent_, context_.log);
            snapshot_.resize(buffer_.size());
        }
    }

    // The passes, the pair stage and the sort by frequency.
    std::vector<DecodeResult> run() {
        const std::uint64_t passes = std::max<std::uint64_t>(params_.passes, 1);
        for (std::uint64_t pass = 0; pass < passes; ++pass) {
            // Rebuilt every pass: accepted decodes teach the table new calls.
            if (params_.ap)
                hypotheses_ =
                    build_ap_hypotheses(hashes_, params_.my_call, params_.ap_calls, params_.ap_pairs);
            const std::vector<SyncCandidate> candidates =
                find_candidates(buffer_, params_, context_.executor);
            const bool accepted = pool_ ? run_pass_on_workers(candidates) : run_pass_here(candidates, pass);
            hypotheses_.reset();
            if (!accepted || callback_error_) break;
        }
        if (params_.pair_entries > 0 && recent_ != nullptr && !callback_error_) run_pair_stage();
        std::stable_sort(results_.begin(), results_.end(),
                         [](const DecodeResult& a, const DecodeResult& b) { return a.freq_hz < b.freq_hz; });
        return std::move(results_);
    }

    // The exception the callback threw, which ended the decode, if any.
    std::exception_ptr callback_error() const { return callback_error_; }

private:
    const std::vector<ApHypothesis>* pass_hypotheses() const { return hypotheses_ ? &*hypotheses_ : nullptr; }

    PassContext context(std::span<const float> buffer) const {
        return PassContext{buffer, params_, rotation_, pass_hypotheses(), recent_};
    }

    // One thread: every batch is a single candidate, decoded here.
    bool run_pass_here(const std::vector<SyncCandidate>& candidates, std::uint64_t pass) {
        bool accepted_any = false;
        for (std::size_t rank = 0; rank < candidates.size(); ++rank) {
            if (callback_error_) return false;
            const std::optional<WorkItem> item = work_item(candidates[rank], rank);
            if (!item) continue;
            const auto t0 = std::chrono::steady_clock::now();
            const std::optional<DecodedCandidate> outcome =
                run_item(context(buffer_), *item, *scratch_, context_.log);
            if (context_.diagnostics.candidate_stats) log_candstats(pass, *item, outcome, t0);
            accepted_any |= take_outcome(*item, outcome);
        }
        return accepted_any;
    }

    // Batches beyond the current one that the workers may decode early.
    static constexpr std::size_t kLookAheadBatches = 2;

    // Batches of batch_size_ items, decoded ahead on the executor.
    bool run_pass_on_workers(const std::vector<SyncCandidate>& candidates) {
        bool accepted_any = false;
        std::size_t next_rank = 0;
        for (;;) {
            std::vector<WorkItem> items;
            for (std::size_t rank = next_rank; rank < candidates.size(); ++rank)
                if (std::optional<WorkItem> item = work_item(candidates[rank], rank)) items.push_back(*item);
            if (items.empty()) return accepted_any;
            std::copy(buffer_.begin(), buffer_.end(), snapshot_.begin());
            pool_->start(snapshot_, pass_hypotheses(), items);
            // The workers read snapshot_ and the hypotheses: they stop before
            // either changes, on every way out of this pass.
            struct StopGuard {
                LookAheadPool& pool;
                ~StopGuard() { pool.stop(); }
            } stop_guard{*pool_};
            bool restart = false;
            for (std::size_t first = 0; first < items.size() && !restart; first += batch_size_) {
                const std::size_t last = std::min(first + batch_size_, items.size());
                pool_->allow(last + kLookAheadBatches * batch_size_);
                bool accepted = false;
                for (std::size_t i = first; i < last && !callback_error_; ++i) {
                    const bool accepted_now = take_outcome(items[i], pool_->take(i, *scratch_));
                    // Later batches will start again from the changed buffer.
                    if (accepted_now && !accepted) pool_->allow(last);
                    accepted |= accepted_now;
                }
                if (callback_error_) return false;
                if (accepted) {
                    accepted_any = true;
                    restart = last < items.size();
                    next_rank = items[last - 1].rank + 1;
                }
            }
            if (!restart) return accepted_any;
        }
    }

    // The work item of a candidate, or none when it failed before and
    // nothing that could change its outcome has happened since.
    std::optional<WorkItem> work_item(const SyncCandidate& c, std::uint64_t rank) const {
        WorkItem item{rank, c, false, 0};
        const auto cached = std::find_if(failed_.begin(), failed_.end(), [&](const FailedCandidate& f) {
            const auto dt = static_cast<std::int64_t>(f.time_step) - static_cast<std::int64_t>(c.time_step);
            return f.bin == c.bin && std::abs(dt) <= 1;
        });
        if (cached == failed_.end()) return item;
        const bool new_calls =
            rank < params_.ap_candidates && hypotheses_ && cached->calls_known != hashes_.size();
        const bool now_deeper = !cached->deep && rank < deep_limit_;
        const bool near_new_subtraction =
            std::any_of(subtracted_freqs_.begin() + static_cast<std::ptrdiff_t>(cached->subtracted_count),
                        subtracted_freqs_.end(),
                        [&](double f) { return std::abs(f - static_cast<double>(c.bin) * kBinHz) < 60.0; });
        if (!new_calls && !now_deeper && !near_new_subtraction) return std::nullopt;
        item.retry = true;
        item.cache_index = static_cast<std::size_t>(cached - failed_.begin());
        return item;
    }

    // Acceptance or failure bookkeeping of one outcome; true when accepted.
    bool take_outcome(const WorkItem& item, const std::optional<DecodedCandidate>& outcome) {
        if (outcome) return accept(*outcome, params_.subtract, true);
        record_failure(item);
        return false;
    }

    void log_candstats(std::uint64_t pass, const WorkItem& item, const std::optional<DecodedCandidate>& d,
                       std::chrono::steady_clock::time_point t0) const {
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                .count();
        const long long unsatisfied = d ? static_cast<long long>(d->result.unsatisfied_checks) : -1;
        write_line(context_.log,
                   fmt::format("CAND pass={} rank={} metric={:.2f} ok={} us={} syn={} osd={} ap={}", pass,
                               item.rank, item.candidate.score, d.has_value(), us, unsatisfied,
                               d && d->result.osd, d && d->result.ap.has_value()));
    }

    // The acceptance of the passes (subtracting when `subtract`, and then
    // noting the frequency when `in_passes`) and of the pair stage (always
    // subtracting, noting nothing).
    bool accept(const DecodedCandidate& decoded, bool subtract, bool in_passes) {
        if (std::find(payloads_seen_.begin(), payloads_seen_.end(), decoded.result.payload) !=
            payloads_seen_.end())
            return false;
        payloads_seen_.push_back(decoded.result.payload);
        DecodeResult result = decoded.result;
        if (std::optional<std::string> text = unpack77(result.payload, hashes_))
            result.message = std::move(*text);
        // The signal's own unused tones hold its leakage (capping a strong
        // signal near +5 dB) and its neighbours' tones: the noise is the
        // slot's floor at its frequency instead.
        if (const std::optional<double> noise = noise_floor_.tone_noise(decoded.freq_hz))
            result.snr_db = snr_from(decoded.tone_power, *noise);
        if (subtract) {
            apply_ft8_subtraction(
                buffer_, subtract_ft8(buffer_, decoded.start_sample, decoded.freq_hz, decoded.tones));
            if (in_passes) subtracted_freqs_.push_back(decoded.freq_hz);
        }
        // A callback that throws ends the decode; the exception reaches the
        // caller once no worker reads the slot's buffers any more.
        if (callback_) {
            try {
                callback_(result);
            } catch (...) {
                callback_error_ = std::current_exception();
            }
        }
        results_.push_back(std::move(result));
        return true;
    }

    bool accept_decode(const DecodedCandidate& decoded) { return accept(decoded, true, false); }

    void record_failure(const WorkItem& item) {
        const FailedCandidate record{item.candidate.bin, item.candidate.time_step, subtracted_freqs_.size(),
                                     hashes_.size(), item.rank < deep_limit_};
        if (item.retry)
            failed_[item.cache_index] = record;
        else
            failed_.push_back(record);
    }

    // ---- the pair stage: overlapping neighbours decoded one after the other

    struct PairMember {
        const SoftEntry* entry;
        std::int64_t start;
        std::array<std::uint8_t, 79> tones;
    };

    static std::int64_t entry_start(const SoftEntry& e) {
        const double s = static_cast<double>(kFt8SlotOffset) + (e.dt_s + 0.5) * kSampleRate;
        if (std::isnan(s)) return static_cast<std::int64_t>(kFt8SlotOffset);
        return static_cast<std::int64_t>(std::clamp(s, -9.0e18, 9.0e18));
    }

    static void write_costas(std::array<std::uint8_t, 79>& tones) {
        for (std::size_t block : kCostasBlocks)
            for (std::size_t k = 0; k < 7; ++k) tones[block + k] = kCostas[k];
    }

    PairMember pair_member(const SoftEntry& e) const {
        PairMember m{&e, entry_start(e), e.tones};
        write_costas(m.tones);
        return m;
    }

    // The slot's new entries, best quality first, without near duplicates.
    std::vector<SoftEntry> pair_list() {
        std::vector<SoftEntry> entries;
        {
            std::lock_guard lock(recent_->new_entries_mutex);
            entries = recent_->new_entries;
        }
        std::vector<SoftEntry> kept = distinct_by_quality(std::move(entries));
        if (kept.size() > params_.pair_entries) kept.resize(static_cast<std::size_t>(params_.pair_entries));
        return kept;
    }

    // Strongest tone per symbol of `member`'s frame in `buffer`, the Costas
    // symbols rewritten.
    void reestimate_tones(std::span<const float> buffer, PairMember& member) {
        const ToneRefs& refs = scratch_->refs(member.entry->freq_hz, rotation_);
        symbol_spectra(buffer, member.start, refs, scratch_->spectra);
        for (std::size_t s = 0; s < kFt8Symbols; ++s) {
            double best = -1.0;
            for (std::size_t t = 0; t < 8; ++t) {
                const double p = scratch_->spectra.power(s, t);
                if (p > best) {  // the lower tone on equal values
                    best = p;
                    member.tones[s] = static_cast<std::uint8_t>(t);
                }
            }
        }
        write_costas(member.tones);
    }

    std::optional<DecodedCandidate> decode_member(std::span<const float> buffer, const PairMember& member) {
        scratch_->forget_refs();
        std::optional<SoftEntry> unused;
        const PassContext ctx{buffer, params_, rotation_, pass_hypotheses(), nullptr};
        return demod_decode(ctx, member.start, member.entry->freq_hz,
                            static_cast<float>(member.entry->quality), true, *scratch_, unused);
    }

    // The (side, iteration) at which the pair decoded, or none.
    std::optional<std::pair<int, std::uint64_t>> decode_pair(std::array<PairMember, 2>& members) {
        const std::uint64_t iterations = std::max<std::uint64_t>(params_.pair_iterations, 1);
        std::vector<float> copy(buffer_.size());
        for (std::uint64_t iteration = 0; iteration < iterations; ++iteration)
            for (int side = 0; side < 2; ++side) {
                PairMember& target = members[static_cast<std::size_t>(side)];
                const PairMember& interferer = members[static_cast<std::size_t>(1 - side)];
                std::copy(buffer_.begin(), buffer_.end(), copy.begin());
                const SignalFit fit =
                    subtract_ft8(copy, interferer.start, interferer.entry->freq_hz, interferer.tones);
                apply_ft8_subtraction(copy, fit);
                if (const std::optional<DecodedCandidate> d = decode_member(copy, target);
                    d && accept_decode(*d))
                    return std::pair{side, iteration};
                if (callback_error_) return std::nullopt;
                reestimate_tones(copy, target);
            }
        return std::nullopt;
    }

    void run_pair_stage() {
        if (params_.ap)
            hypotheses_ = build_ap_hypotheses(hashes_, params_.my_call, params_.ap_calls, params_.ap_pairs);
        const std::vector<SoftEntry> list = pair_list();
        std::vector<bool> used(list.size(), false);
        for (std::size_t a = 0; a < list.size(); ++a)
            for (std::size_t b = a + 1; b < list.size() && !callback_error_; ++b) {
                if (used[a] || used[b]) continue;
                if (!(std::abs(list[a].freq_hz - list[b].freq_hz) <= 55.0) ||
                    !(std::abs(list[a].dt_s - list[b].dt_s) <= 1.0))
                    continue;
                std::array<PairMember, 2> members = {pair_member(list[a]), pair_member(list[b])};
                const std::optional<std::pair<int, std::uint64_t>> outcome = decode_pair(members);
                if (context_.diagnostics.pair_stage) {
                    const std::string result =
                        outcome ? fmt::format("Some(({}, {}))", outcome->first, outcome->second)
                                : std::string("None");
                    write_line(context_.log, fmt::format("JOINT pair {:.1f}/{:.1f} Hz -> {}", list[a].freq_hz,
                                                         list[b].freq_hz, result));
                }
                if (!outcome) continue;
                const std::size_t target = outcome->first == 0 ? a : b;
                const std::size_t other = outcome->first == 0 ? b : a;
                used[target] = true;
                const PairMember rest = pair_member(list[other]);
                if (const std::optional<DecodedCandidate> d = decode_member(buffer_, rest);
                    d && accept_decode(*d))
                    used[other] = true;
            }
        hypotheses_.reset();
    }

    const DecodeParams& params_;
    const DecodeContext& context_;
    CallHashes& hashes_;
    const DecodeCallback& callback_;
    RecentHistory* const recent_;
    // Measured once on the slot as received, before any subtraction.
    const NoiseFloor noise_floor_;
    std::vector<float> buffer_;
    const RotationTable rotation_;
    const std::uint64_t deep_limit_;
    const std::size_t batch_size_;
    // About a megabyte, so never on the stack.
    const std::unique_ptr<CandidateScratch> scratch_ = std::make_unique<CandidateScratch>();
    // With more than one thread: the copy of buffer_ the look-ahead reads.
    std::vector<float> snapshot_;
    // The current pass's (or the pair stage's) hypotheses, when `ap` is set.
    std::optional<std::vector<ApHypothesis>> hypotheses_;
    std::vector<Payload77> payloads_seen_;
    std::vector<double> subtracted_freqs_;
    std::vector<FailedCandidate> failed_;
    std::vector<DecodeResult> results_;
    std::exception_ptr callback_error_;
    // The look-ahead decoding, with more than one thread. Declared last, so
    // that it stops before any buffer its tasks read is freed.
    std::optional<LookAheadPool> pool_;
};

}  // namespace

RecentHistory recent_history(const DecodeHistory& history, std::int64_t cycle) {
    std::vector<SoftEntry> entries;
    for (const SoftEntry& e : history.entries)
        if (same_parity_earlier(e.cycle, cycle)) entries.push_back(e);
    std::vector<DecodedSignal> signals;
    for (const DecodedSignal& s : history.signals)
        if (same_parity_earlier(s.cycle, cycle)) signals.push_back(s);
    return RecentHistory{std::move(entries), std::move(signals), cycle, {}, {}};
}

void update_history(DecodeHistory& history, RecentHistory& recent, std::span<const DecodeResult> results) {
    std::vector<SoftEntry> fresh;
    {
        std::lock_guard lock(recent.new_entries_mutex);
        fresh = std::move(recent.new_entries);
        recent.new_entries.clear();
    }
    fresh = distinct_by_quality(std::move(fresh));
    const std::int64_t c = recent.cycle;
    std::erase_if(history.entries, [c](const SoftEntry& e) { return !within_six_cycles(e.cycle, c); });
    std::erase_if(history.signals, [c](const DecodedSignal& s) { return !within_six_cycles(s.cycle, c); });
    history.entries.insert(history.entries.end(), std::make_move_iterator(fresh.begin()),
                           std::make_move_iterator(fresh.end()));
    for (const DecodeResult& r : results) {
        if (r.ap && (*r.ap == "repeat" || *r.ap == "pair")) continue;
        const Ft8Tones tones = encode_ft8(r.payload);
        DecodedSignal signal{c, r.freq_hz, r.dt_s, r.payload, {}};
        std::copy(tones.begin(), tones.end(), signal.tones.begin());
        history.signals.push_back(signal);
    }
}

std::vector<DecodeResult> decode_ft8(std::span<const float> samples, const DecodeParams& params,
                                     const DecodeContext& context, const DecodeCallback& callback) {
    DecodeHistory* const history = context.history;
    const std::int64_t cycle = context.cycle;
    CallHashes slot_hashes;
    CallHashes& call_hashes = context.call_hashes != nullptr ? *context.call_hashes : slot_hashes;
    // The slot's view of the history; without a lent one, an empty view that
    // only collects the slot's entries for the pair stage.
    const bool lent = history != nullptr && params.use_history;
    // (RecentHistory holds a mutex, so it is made in place.)
    std::unique_ptr<RecentHistory> recent;
    if (lent)
        recent.reset(new RecentHistory(recent_history(*history, cycle)));
    else if (params.pair_entries > 0)
        recent.reset(new RecentHistory(recent_history(DecodeHistory{}, 0)));
    std::vector<DecodeResult> results;
    std::exception_ptr callback_error;
    {
        SlotDecoder decoder(samples, params, context, call_hashes, callback, recent.get());
        results = decoder.run();
        callback_error = decoder.callback_error();
    }
    if (callback_error) std::rethrow_exception(callback_error);
    if (lent) update_history(*history, *recent, results);
    return results;
}

}  // namespace qv
