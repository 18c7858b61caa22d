#include "qv/ft4.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>

#include "qv/encode.hpp"
#include "qv/ldpc.hpp"
#include "qv/message.hpp"
#include "qv/subtract.hpp"
#include "qv/synth.hpp"

namespace qv {
namespace {

constexpr double kRate = 12000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Symbols 1..103: everything except the two ramp symbols.
constexpr std::size_t kFirstScoredSymbol = 1;
constexpr std::size_t kLastScoredSymbol = 103;
constexpr std::size_t kScoredSymbols = kLastScoredSymbol - kFirstScoredSymbol + 1;

// Spectrogram of the coarse search: one-symbol windows, a quarter symbol
// apart, zero-padded to two symbols, so that one tone spacing is two bins.
constexpr std::size_t kFftSize = 1152;
constexpr std::size_t kHop = kFt4SymbolSamples / 4;
constexpr double kBinHz = kRate / kFftSize;
constexpr std::size_t kTopBinLimit = 568;
constexpr std::size_t kBinsAboveTop = 8;
constexpr std::size_t kPeakHalfWidth = 3;
// Starts searched run to 7200 samples (0.6 s) past the end of a whole frame.
constexpr std::size_t kStartSlack = 7200;

struct SyncBlock {
    std::size_t first_symbol;
    std::array<std::uint8_t, 4> tones;
};
constexpr std::array<SyncBlock, 4> kSyncBlocks{{
    {1, {0, 1, 3, 2}},
    {34, {1, 0, 2, 3}},
    {67, {2, 3, 1, 0}},
    {100, {3, 2, 0, 1}},
}};

// The 87 data symbols in order: 5-33, 38-66, 71-99.
constexpr std::array<std::size_t, 87> make_data_symbols() {
    std::array<std::size_t, 87> symbols{};
    std::size_t k = 0;
    for (std::size_t first : {5u, 38u, 71u}) {
        for (std::size_t s = first; s < first + 29; ++s) symbols[k++] = s;
    }
    return symbols;
}
constexpr std::array<std::size_t, 87> kDataSymbols = make_data_symbols();

struct AlignStage {
    double freq_step_hz;
    std::int32_t freq_half_count;
    std::size_t time_step;
    std::size_t time_half_count;
};
constexpr std::array<AlignStage, 3> kAlignStages{{
    {2.5, 2, 12, 6},
    {0.8, 2, 4, 3},
    {0.3, 1, 2, 2},
}};

constexpr double kSnrReferenceSpacings = 120.0;  // tone spacings in 2500 Hz
constexpr double kMinSignalToNoise = 0.25;

// Hz to a bin index, truncating; negative and not-a-number give 0.
std::size_t hz_to_bin(double hz) {
    const double bins = hz / kBinHz;
    if (!(bins > 0.0)) return 0;
    if (bins >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
        return std::numeric_limits<std::size_t>::max();
    }
    return static_cast<std::size_t>(bins);
}

float coarse_score(const std::vector<float>& power, std::size_t width, std::size_t rows, std::size_t bin,
                   std::size_t time_step) {
    float sig = 0.0f;
    float noise = 0.0f;
    for (const SyncBlock& block : kSyncBlocks) {
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t row = time_step + 4 * (block.first_symbol + k);
            if (row >= rows) continue;
            const float* s = &power[row * width];
            const float avg = (s[bin] + s[bin + 2] + s[bin + 4] + s[bin + 6]) * 0.25f;
            sig += s[bin + 2 * block.tones[k]] - avg;
            noise += avg;
        }
    }
    return sig / (noise + 1e-9f);
}

// Complex values as separate parts: std::complex multiplication without
// -ffast-math goes through a slow library call for infinities.
struct Phasor {
    double re;
    double im;
    void rotate(const Phasor& by) {
        const double r = re * by.re - im * by.im;
        im = re * by.im + im * by.re;
        re = r;
    }
};

Phasor unit_phasor(double angle) {
    return {std::cos(angle), std::sin(angle)};
}

// Sums of x[first + m] e^(-i 2 pi f_k (first + m) / rate) over m = 0 .. c - 1
// for four frequencies f_k at once, read at each checkpoint c (ascending,
// at most the length of `window`, which holds the samples from `first` on,
// zero outside the buffer). Between checkpoints the samples are summed
// against a table of phasors relative to the stretch's start, which is then
// rotated into place: far cheaper than rotating a phasor at every sample.
class RunningSums {
public:
    static constexpr std::size_t kMaxStretch = kFt4SymbolSamples;

    void compute(std::span<const double> window, std::int64_t first, std::span<const std::size_t> checkpoints,
                 const std::array<double, 4>& freqs_hz, std::vector<std::array<Phasor, 4>>& out) {
        std::array<Phasor, 4> origin{};
        for (std::size_t k = 0; k < 4; ++k) {
            const double omega = -kTwoPi * freqs_hz[k] / kRate;
            origin[k] = unit_phasor(omega * static_cast<double>(first));
            const Phasor step = unit_phasor(omega);
            Phasor p{1.0, 0.0};
            for (std::size_t r = 0; r <= kMaxStretch; ++r) {
                table_re_[r][k] = p.re;
                table_im_[r][k] = p.im;
                p.rotate(step);
            }
        }
        out.resize(checkpoints.size());
        std::array<Phasor, 4> sum{};
        std::size_t done = 0;
        for (std::size_t c = 0; c < checkpoints.size(); ++c) {
            while (done < checkpoints[c]) {
                const std::size_t length = std::min(checkpoints[c] - done, kMaxStretch);
                add_stretch(window.subspan(done, length), origin, sum);
                for (std::size_t k = 0; k < 4; ++k)
                    origin[k].rotate({table_re_[length][k], table_im_[length][k]});
                done += length;
            }
            out[c] = sum;
        }
    }

private:
    void add_stretch(std::span<const double> x, const std::array<Phasor, 4>& origin,
                     std::array<Phasor, 4>& sum) {
        // Even and odd samples go to separate sums, so that consecutive
        // additions do not wait for each other.
        std::array<double, 4> re_even{}, im_even{}, re_odd{}, im_odd{};
        std::size_t r = 0;
        for (; r + 1 < x.size(); r += 2) {
#pragma GCC unroll 4
            for (std::size_t k = 0; k < 4; ++k) {
                re_even[k] += x[r] * table_re_[r][k];
                im_even[k] += x[r] * table_im_[r][k];
                re_odd[k] += x[r + 1] * table_re_[r + 1][k];
                im_odd[k] += x[r + 1] * table_im_[r + 1][k];
            }
        }
        if (r < x.size()) {
            for (std::size_t k = 0; k < 4; ++k) {
                re_even[k] += x[r] * table_re_[r][k];
                im_even[k] += x[r] * table_im_[r][k];
            }
        }
        for (std::size_t k = 0; k < 4; ++k) {
            const double re = re_even[k] + re_odd[k];
            const double im = im_even[k] + im_odd[k];
            sum[k].re += origin[k].re * re - origin[k].im * im;
            sum[k].im += origin[k].re * im + origin[k].im * re;
        }
    }

    std::array<std::array<double, 4>, kMaxStretch + 1> table_re_{};
    std::array<std::array<double, 4>, kMaxStretch + 1> table_im_{};
};

// Power of each tone in each symbol of an aligned frame: the correlation
// restarts at every symbol's first sample.
using TonePowers = std::array<std::array<double, 4>, kFt4Symbols>;

TonePowers tone_powers(std::span<const float> samples, std::int64_t start, double freq_hz) {
    TonePowers powers{};
    const auto n = static_cast<std::int64_t>(samples.size());
    for (std::size_t j = 0; j < 4; ++j) {
        const Phasor step = unit_phasor(-kTwoPi * (freq_hz + kFt4ToneSpacingHz * j) / kRate);
        for (std::size_t m = kFirstScoredSymbol; m <= kLastScoredSymbol; ++m) {
            const std::int64_t symbol_start = start + static_cast<std::int64_t>(kFt4SymbolSamples * m);
            Phasor phasor{1.0, 0.0};
            double re = 0.0;
            double im = 0.0;
            for (std::size_t k = 0; k < kFt4SymbolSamples; ++k) {
                const std::int64_t at = symbol_start + static_cast<std::int64_t>(k);
                if (at >= 0 && at < n) {
                    const double x = samples[static_cast<std::size_t>(at)];
                    re += x * phasor.re;
                    im += x * phasor.im;
                }
                phasor.rotate(step);
            }
            powers[m][j] = re * re + im * im;
        }
    }
    return powers;
}

// ln I0(x), x >= 0: power series below 12, asymptotic form above.
double ft4_ln_i0(double x) {
    if (x < 12.0) {
        const double y = x * x / 4.0;
        double sum = 1.0;
        double term = 1.0;
        for (int k = 1; k <= 39; ++k) {
            term = term * y / (static_cast<double>(k) * k);
            sum += term;
            if (term < 1e-14 * sum) break;
        }
        return std::log(sum);
    }
    return x - 0.5 * std::log(kTwoPi * x) + 1.0 / (8.0 * x);
}

double log_sum_exp(double u, double v) {
    const double w = std::max(u, v);
    return w + std::log(std::exp(u - w) + std::exp(v - w));
}

std::int32_t snr_db_of(double q) {
    const double db = std::round(10.0 * std::log10(q / kSnrReferenceSpacings));
    if (std::isnan(db)) return 0;
    return static_cast<std::int32_t>(std::clamp(db, -50.0, 50.0));
}

// What the demodulation of one aligned frame gives.
struct Demodulated {
    std::array<float, LDPC_N> llr{};
    std::int32_t snr_db = 0;
};

Demodulated demodulate(const TonePowers& powers) {
    double sync_sum = 0.0;
    for (const SyncBlock& block : kSyncBlocks) {
        for (std::size_t k = 0; k < 4; ++k) sync_sum += powers[block.first_symbol + k][block.tones[k]];
    }
    std::array<double, kScoredSymbols * 4> all{};
    for (std::size_t m = 0; m < kScoredSymbols; ++m) {
        std::copy(powers[kFirstScoredSymbol + m].begin(), powers[kFirstScoredSymbol + m].end(),
                  all.begin() + 4 * m);
    }
    const auto median = all.begin() + all.size() / 2;
    std::nth_element(all.begin(), median, all.end());
    const double noise = std::max(*median / std::numbers::ln2, 1e-30);

    const double q = std::max(sync_sum * 0.0625 / noise - 1.0, kMinSignalToNoise);
    Demodulated out;
    out.snr_db = snr_db_of(q);
    const double c = 2.0 * std::sqrt(q);
    for (std::size_t k = 0; k < kDataSymbols.size(); ++k) {
        const auto& p = powers[kDataSymbols[k]];
        std::array<double, 4> metric{};
        for (std::size_t j = 0; j < 4; ++j) metric[j] = ft4_ln_i0(c * std::sqrt(p[j] / noise));
        // By 2-bit value through the Gray map 0, 1, 3, 2.
        const double a0 = metric[0];
        const double a1 = metric[1];
        const double a2 = metric[3];
        const double a3 = metric[2];
        out.llr[2 * k] = static_cast<float>(log_sum_exp(a2, a3) - log_sum_exp(a0, a1));
        out.llr[2 * k + 1] = static_cast<float>(log_sum_exp(a1, a3) - log_sum_exp(a0, a2));
    }
    return out;
}

// The descrambled payload of a codeword whose CRC holds.
std::optional<Payload77> checked_payload(const Codeword174& codeword) {
    if (!codeword_crc_ok(codeword)) return std::nullopt;
    return ft4_scramble(payload_from_codeword(codeword));
}

// Message text with a fresh table: FT4 decodes never resolve hashed calls.
std::optional<std::string> unpack_fresh(const Payload77& payload) {
    CallHashes hashes;
    return unpack77(payload, hashes);
}

std::uint8_t message_type(const Payload77& payload) {
    return (payload[9] >> 3) & 7;
}

struct Codeword {
    Payload77 payload{};
    bool osd = false;
    float osd_distance = 0.0f;
};

std::optional<Codeword> decode_codeword(const Demodulated& demod, int unsatisfied, double sync,
                                        const Ft4Params& params) {
    const auto& llr = demod.llr;
    if (const auto bp = ldpc_decode(llr, static_cast<int>(params.bp_iterations))) {
        if (const auto payload = checked_payload(*bp)) return Codeword{*payload, false, 0.0f};
    }
    if (params.osd_order == 0 || static_cast<std::size_t>(unsatisfied) > params.osd_max_unsatisfied ||
        demod.snr_db < params.osd_min_snr_db || sync < params.osd_min_sync) {
        return std::nullopt;
    }
    // Only two-call texts are trusted from the ordered-statistics search.
    const OsdAccept accept = [](const Codeword174& codeword) {
        const auto payload = checked_payload(codeword);
        if (!payload) return false;
        const auto text = unpack_fresh(*payload);
        return text && is_two_call_message(*text);
    };
    const auto osd =
        osd_decode(llr, static_cast<int>(params.osd_order), static_cast<int>(params.osd_crc_checks), accept);
    if (!osd || !(osd->distance <= params.osd_max_distance)) return std::nullopt;
    return Codeword{*checked_payload(osd->codeword), true, osd->distance};
}

class SlotDecoder {
public:
    SlotDecoder(std::span<const float> samples, const Ft4Params& params, const DecodeCallback& callback)
        : params_(params), callback_(callback) {
        // Non-finite input is taken as silence, so every score stays orderable.
        work_.reserve(samples.size());
        for (const float x : samples) work_.push_back(std::isfinite(x) ? x : 0.0f);
    }

    std::vector<DecodeResult> run() {
        for (std::size_t pass = 0; pass < params_.passes; ++pass) {
            const auto candidates =
                search_.search(work_, params_.f_min, params_.f_max, params_.max_candidates);
            std::size_t accepted = 0;
            for (const Ft4Candidate& candidate : candidates) {
                if (try_candidate(candidate)) ++accepted;
            }
            if (accepted == 0) break;
        }
        std::stable_sort(results_.begin(), results_.end(),
                         [](const DecodeResult& a, const DecodeResult& b) { return a.freq_hz < b.freq_hz; });
        return std::move(results_);
    }

private:
    bool try_candidate(const Ft4Candidate& candidate) {
        Ft4Candidate aligned = candidate;
        for (std::size_t stage = 0; stage < kAlignStages.size(); ++stage) {
            const AlignStage& a = kAlignStages[stage];
            aligned = ft4_align(work_, aligned.freq_hz, aligned.start, a.freq_step_hz, a.freq_half_count,
                                a.time_step, a.time_half_count);
            if (stage == 0 && aligned.score < params_.min_align_score) return false;
        }

        const Demodulated demod = demodulate(tone_powers(work_, aligned.start, aligned.freq_hz));
        const int unsatisfied = ldpc_parity_errors(demod.llr);
        const auto codeword = decode_codeword(demod, unsatisfied, candidate.score, params_);
        if (!codeword) return false;

        // The same signal found again (or sent twice) is neither reported nor subtracted again.
        const Payload77& payload = codeword->payload;
        if (std::find(seen_.begin(), seen_.end(), payload) != seen_.end()) return false;
        const auto text = unpack_fresh(payload);
        if (!text) return false;
        if (message_type(payload) == 4 && !is_plausible_text(*text)) return false;

        seen_.push_back(payload);
        subtract_ft4(work_, aligned.start, aligned.freq_hz, encode_ft4(payload));
        DecodeResult result;
        result.message = *text;
        result.osd = codeword->osd;
        result.osd_distance = codeword->osd_distance;
        result.freq_hz = aligned.freq_hz;
        result.dt_s = static_cast<double>(aligned.start) / kRate - 0.5;
        result.unsatisfied_checks = static_cast<std::uint64_t>(unsatisfied);
        result.matches = 0;
        result.snr_db = demod.snr_db;
        result.sync = static_cast<float>(candidate.score);
        result.payload = payload;
        if (callback_) callback_(result);
        results_.push_back(std::move(result));
        return true;
    }

    const Ft4Params& params_;
    const DecodeCallback& callback_;
    // The caller's samples, cleaned by every accepted decode.
    std::vector<float> work_;
    Ft4CandidateSearch search_;
    std::vector<Payload77> seen_;
    std::vector<DecodeResult> results_;
};

}  // namespace

Ft4CandidateSearch::Ft4CandidateSearch()
    : in_(fftw_alloc_complex(kFftSize)), out_(fftw_alloc_complex(kFftSize)) {
    std::lock_guard lock(fftw_planner_mutex());
    plan_ = FftwPlan(
        fftw_plan_dft_1d(static_cast<int>(kFftSize), in_.get(), out_.get(), FFTW_FORWARD, FFTW_ESTIMATE));
}

std::vector<Ft4Candidate> Ft4CandidateSearch::search(std::span<const float> samples, double f_min,
                                                     double f_max, std::size_t max_candidates) {
    const std::size_t n = samples.size();
    const std::size_t lowest = hz_to_bin(f_min);
    const std::size_t top = std::min(hz_to_bin(f_max), kTopBinLimit);
    if (lowest > top || max_candidates == 0) return {};

    const std::size_t width = top + kBinsAboveTop;
    const std::size_t rows = (n > kFt4SymbolSamples ? n - kFt4SymbolSamples : 0) / kHop + 1;
    std::vector<float> power(rows * width);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t k = 0; k < kFftSize; ++k) {
            const std::size_t at = kHop * r + k;
            in_[k][0] = (k < kFt4SymbolSamples && at < n) ? samples[at] : 0.0;
            in_[k][1] = 0.0;
        }
        fftw_execute(plan_.get());
        for (std::size_t b = 0; b < width; ++b) {
            power[r * width + b] = static_cast<float>(out_[b][0] * out_[b][0] + out_[b][1] * out_[b][1]);
        }
    }

    const std::size_t last_step = ((n > kFt4SpanSamples ? n - kFt4SpanSamples : 0) + kStartSlack) / kHop;
    std::vector<float> best(top + 1, std::numeric_limits<float>::lowest());
    std::vector<std::size_t> best_step(top + 1, 0);
    for (std::size_t bin = lowest; bin <= top; ++bin) {
        for (std::size_t t = 0; t <= last_step; ++t) {
            const float score = coarse_score(power, width, rows, bin, t);
            if (score > best[bin]) {
                best[bin] = score;
                best_step[bin] = t;
            }
        }
    }

    std::vector<Ft4Candidate> candidates;
    for (std::size_t bin = lowest; bin <= top; ++bin) {
        if (!(best[bin] > 0.0f)) continue;
        const std::size_t from = std::max(bin, lowest + kPeakHalfWidth) - kPeakHalfWidth;
        const std::size_t to = std::min(bin + kPeakHalfWidth, top);
        bool peak = true;
        for (std::size_t other = from; other <= to && peak; ++other) peak = best[bin] >= best[other];
        if (peak) {
            candidates.push_back({static_cast<double>(bin) * kBinHz,
                                  static_cast<std::int64_t>(kHop * best_step[bin]), best[bin]});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Ft4Candidate& a, const Ft4Candidate& b) { return a.score > b.score; });
    if (candidates.size() > max_candidates) candidates.resize(max_candidates);
    return candidates;
}

Ft4Candidate ft4_align(std::span<const float> samples, double freq_hz, std::int64_t start, double freq_step,
                       std::int32_t freq_half_count, std::size_t time_step, std::size_t time_half_count) {
    Ft4Candidate best{freq_hz, start, std::numeric_limits<double>::lowest()};
    if (freq_half_count < 0) return best;
    const std::size_t offsets = 2 * time_half_count + 1;
    const std::size_t reach = time_half_count * time_step;
    const std::int64_t first = start - static_cast<std::int64_t>(reach);
    const std::size_t length = 2 * reach + kFt4SpanSamples;

    // Symbol edges (relative to `first`) of every start offset, and where
    // each edge sits among the sorted, distinct edges.
    std::vector<std::size_t> edges(offsets * (kScoredSymbols + 1));
    for (std::size_t tau = 0; tau < offsets; ++tau) {
        for (std::size_t e = 0; e <= kScoredSymbols; ++e) {
            edges[tau * (kScoredSymbols + 1) + e] =
                std::min(tau * time_step + kFt4SymbolSamples * (kFirstScoredSymbol + e), length);
        }
    }
    std::vector<std::size_t> checkpoints = edges;
    std::sort(checkpoints.begin(), checkpoints.end());
    checkpoints.erase(std::unique(checkpoints.begin(), checkpoints.end()), checkpoints.end());
    std::vector<std::size_t> edge_index(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        edge_index[i] = static_cast<std::size_t>(
            std::lower_bound(checkpoints.begin(), checkpoints.end(), edges[i]) - checkpoints.begin());
    }

    // The samples of the whole grid's reach, zero outside the buffer.
    std::vector<double> window(checkpoints.back(), 0.0);
    const auto n = static_cast<std::int64_t>(samples.size());
    for (std::size_t m = 0; m < window.size(); ++m) {
        const std::int64_t at = first + static_cast<std::int64_t>(m);
        if (at >= 0 && at < n) window[m] = samples[static_cast<std::size_t>(at)];
    }

    auto running_sums = std::make_unique<RunningSums>();
    std::vector<std::array<Phasor, 4>> sums;
    for (std::int32_t j = -freq_half_count; j <= freq_half_count; ++j) {
        const double base = freq_hz + j * freq_step;
        running_sums->compute(
            window, first, checkpoints,
            {base, base + kFt4ToneSpacingHz, base + 2 * kFt4ToneSpacingHz, base + 3 * kFt4ToneSpacingHz},
            sums);
        for (std::size_t tau = 0; tau < offsets; ++tau) {
            double top_sum = 0.0;
            double all_sum = 0.0;
            for (std::size_t m = 0; m < kScoredSymbols; ++m) {
                const auto& lo = sums[edge_index[tau * (kScoredSymbols + 1) + m]];
                const auto& hi = sums[edge_index[tau * (kScoredSymbols + 1) + m + 1]];
                std::array<double, 4> p{};
                for (std::size_t k = 0; k < 4; ++k) {
                    const double re = hi[k].re - lo[k].re;
                    const double im = hi[k].im - lo[k].im;
                    p[k] = re * re + im * im;
                }
                top_sum += std::max({p[0], p[1], p[2], p[3]});
                all_sum += p[0] + p[1] + p[2] + p[3];
            }
            const double score = all_sum > 0.0 ? top_sum / all_sum : 0.0;
            if (score > best.score) {
                best = {base, first + static_cast<std::int64_t>(tau * time_step), score};
            }
        }
    }
    return best;
}

std::vector<double> ft4_reference_wave(std::span<const std::uint8_t, 105> tones, double f0_hz) {
    // The pulse values depend only on the position inside the symbol, so
    // they are tabulated once per call for the previous, own and next symbol.
    constexpr double k = 5.336446256636997;
    const auto pulse = [](double x) { return (gfsk_erf(k * (x + 0.5)) - gfsk_erf(k * (x - 0.5))) / 2.0; };
    std::vector<std::array<double, 3>> table(kFt4SymbolSamples);
    for (std::size_t r = 0; r < kFt4SymbolSamples; ++r) {
        const double u = (static_cast<double>(r) + 0.5 - 288.0) / 576.0;
        table[r] = {pulse(u + 1.0), pulse(u), pulse(u - 1.0)};
    }
    std::vector<double> phases(kFt4SpanSamples);
    double phase = 0.0;
    for (std::size_t i = 0; i < kFt4SpanSamples; ++i) {
        phases[i] = phase;
        const std::size_t c = i / kFt4SymbolSamples;
        const auto& g = table[i - c * kFt4SymbolSamples];
        const double deviation = tones[c == 0 ? 0 : c - 1] * g[0] + tones[c] * g[1] +
                                 tones[std::min(c + 1, kFt4Symbols - 1)] * g[2];
        phase += kTwoPi * (f0_hz + kFt4ToneSpacingHz * deviation) / kRate;
    }
    return phases;
}

void subtract_ft4(std::span<float> samples, std::int64_t start, double f0_hz,
                  std::span<const std::uint8_t, 105> tones) {
    const std::vector<double> phases = ft4_reference_wave(tones, f0_hz);
    std::array<std::complex<double>, kFt4Symbols> amplitudes{};
    measure_symbol_amplitudes(samples, start, conjugate_reference(phases), kFt4SymbolSamples, amplitudes);
    subtract_symbol_model(samples, start, phases, amplitudes, kFt4SymbolSamples);
}

std::vector<DecodeResult> decode_ft4(std::span<const float> samples, const Ft4Params& params,
                                     const DecodeContext& /*context*/, const DecodeCallback& callback) {
    return SlotDecoder(samples, params, callback).run();
}

}  // namespace qv
