#include "qv/ft4.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>

#include "ft4/baseband.hpp"
#include "ft4/frame.hpp"
#include "ft4/layout.hpp"
#include "ft4/soft_bits.hpp"
#include "qv/encode.hpp"
#include "qv/ldpc.hpp"
#include "qv/message.hpp"
#include "qv/noise_floor.hpp"
#include "qv/subtract.hpp"
#include "qv/synth.hpp"

namespace qv {
namespace {

constexpr double kRate = 12000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Spectrogram of the coarse search: one-symbol windows, a quarter symbol
// apart, zero-padded to two symbols, so that one tone spacing is two bins.
constexpr std::size_t kFftSize = 1152;
constexpr std::size_t kHop = kFt4SymbolSamples / 4;
constexpr double kBinHz = kRate / kFftSize;
constexpr std::size_t kTopBinLimit = 568;
constexpr std::size_t kBinsAboveTop = 8;
constexpr std::size_t kPeakHalfWidth = 3;
// A peak stands above every score within a symbol of it in time.
constexpr std::size_t kPeakHalfSteps = 4;
// Starts searched run to 7200 samples (0.6 s) past the end of a whole frame.
constexpr std::size_t kStartSlack = 7200;

// The coarse search hands on this many candidates for each one decoded: its
// score ranks weak signals poorly, the blocks' correlation at baseband well.
constexpr std::size_t kCoarsePerCandidate = 6;
// Fine search grids (frequency step and half count, time step and half count
// in baseband samples): the first covers the coarse search's uncertainty,
// the other two home in.
constexpr ft4::SearchGrid kPlacement{2.5, 2, 4, 9};
constexpr ft4::SearchGrid kRefinement{0.625, 2, 1, 3};
constexpr ft4::SearchGrid kFinish{0.15625, 2, 1, 1};
// Belief propagation gives up after this many iterations without a new fewest
// of violated checks: frames that converge do so steadily.
constexpr int kBpStallIterations = 15;
// Two placed candidates this close are the same signal.
constexpr double kSamePlaceHz = 3.0;
constexpr std::int64_t kSamePlaceSamples = 4;
// What a subtraction leaves synchronises up to a quarter symbol from the
// decode's place.
constexpr std::int64_t kResidueSamples = 16;
// The subtraction measures each symbol's amplitude over this many symbols on
// either side as well.
constexpr std::size_t kAmplitudeHalfSymbols = 3;
// The subtraction looks for the signal's start this many audio samples around
// the decoder's place: half a baseband sample.
constexpr std::int64_t kSubtractionShiftSamples = 4;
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
    for (const ft4::SyncBlock& block : ft4::kSyncBlocks) {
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

// The ordered-statistics search's depth: strong synchronisation, which noise
// hardly reaches, earns the deeper one.
struct OsdDepth {
    int order;
    int crc_checks;
};

std::optional<Codeword> osd_codeword(const ft4::SoftBits& llr, int unsatisfied, const Ft4Params& params,
                                     const OsdDepth& depth) {
    if (params.osd_order == 0 || static_cast<std::size_t>(unsatisfied) > params.osd_max_unsatisfied) {
        return std::nullopt;
    }
    // Only two-call texts are trusted from the ordered-statistics search.
    const OsdAccept accept = [](const Codeword174& codeword) {
        const auto payload = checked_payload(codeword);
        if (!payload) return false;
        const auto text = unpack_fresh(*payload);
        return text && is_two_call_message(*text);
    };
    const auto osd = osd_decode(llr, depth.order, depth.crc_checks, accept);
    if (!osd || !(osd->distance <= params.osd_max_distance)) return std::nullopt;
    return Codeword{*checked_payload(osd->codeword), true, osd->distance};
}

// Mean power per symbol of a frame's tones and of its other three tones per
// tone, over symbols 1 to 103 of the 12 kHz audio (rectangular tone
// correlations over one symbol; samples outside the audio count as 0).
struct FramePowers {
    double tones = 0.0;
    double others = 0.0;
};

FramePowers frame_powers(std::span<const float> x, std::int64_t start, double freq_hz,
                         const Ft4Tones& tones) {
    FramePowers powers;
    const auto n = static_cast<std::int64_t>(x.size());
    const auto symbol = static_cast<std::int64_t>(kFt4SymbolSamples);
    std::array<std::complex<double>, 4> step;
    for (std::size_t j = 0; j < 4; ++j)
        step[j] = std::polar(1.0, -kTwoPi * (freq_hz + kFt4ToneSpacingHz * static_cast<double>(j)) / kRate);
    constexpr std::size_t kFirst = 1, kEnd = kFt4Symbols - 1;
    for (std::size_t m = kFirst; m < kEnd; ++m) {
        const std::int64_t first = start + symbol * static_cast<std::int64_t>(m);
        for (std::size_t j = 0; j < 4; ++j) {
            std::complex<double> sum{}, phase{1.0, 0.0};
            for (std::int64_t k = 0; k < symbol; ++k, phase *= step[j])
                if (first + k >= 0 && first + k < n) sum += static_cast<double>(x[first + k]) * phase;
            (j == tones[m] ? powers.tones : powers.others) += std::norm(sum);
        }
    }
    powers.tones /= static_cast<double>(kEnd - kFirst);
    powers.others /= 3.0 * static_cast<double>(kEnd - kFirst);
    return powers;
}

class SlotDecoder {
public:
    SlotDecoder(std::span<const float> samples, const Ft4Params& params, const DecodeCallback& callback)
        : params_(params), callback_(callback), work_(clean(samples)), floor_(work_, kFt4SymbolSamples) {}

    std::vector<DecodeResult> run() {
        for (std::size_t pass = 0; pass < params_.passes; ++pass) {
            const auto coarse = search_.search(work_, params_.f_min, params_.f_max,
                                               kCoarsePerCandidate * params_.max_candidates);
            baseband_.load(work_);
            std::size_t accepted = 0;
            for (const Placed& candidate : place(coarse)) {
                if (try_candidate(candidate)) ++accepted;
            }
            if (accepted == 0) break;
        }
        std::stable_sort(results_.begin(), results_.end(),
                         [](const DecodeResult& a, const DecodeResult& b) { return a.freq_hz < b.freq_hz; });
        return std::move(results_);
    }

private:
    // A coarse candidate after the first fine search at baseband.
    struct Placed {
        double freq_hz;
        std::int64_t start;  // baseband samples
        double sync;         // over the noise
    };

    static bool same_place(const Placed& a, const Placed& b) {
        return std::abs(a.freq_hz - b.freq_hz) < kSamePlaceHz && std::abs(a.start - b.start) <= kSamePlaceSamples;
    }

    void load_candidate(double freq_hz) {
        baseband_.extract(freq_hz, narrow_);
        frame_.assign(narrow_, baseband_.passband_share());
    }

    // The coarse candidates placed by their synchronisation blocks, the best
    // `max_candidates` of them by that measure, each place once.
    std::vector<Placed> place(const std::vector<Ft4Candidate>& coarse) {
        // In order of frequency, so that the many candidates of one coarse bin
        // share one extraction.
        std::vector<Ft4Candidate> by_freq = coarse;
        std::stable_sort(by_freq.begin(), by_freq.end(),
                         [](const Ft4Candidate& a, const Ft4Candidate& b) { return a.freq_hz < b.freq_hz; });
        std::vector<Placed> placed;
        for (std::size_t i = 0; i < by_freq.size(); ++i) {
            const Ft4Candidate& c = by_freq[i];
            if (i == 0 || c.freq_hz != by_freq[i - 1].freq_hz) load_candidate(c.freq_hz);
            const auto guess =
                static_cast<std::int64_t>(std::lround(static_cast<double>(c.start) / ft4::kDecimation));
            const ft4::FramePlace p = frame_.search(c.freq_hz - baseband_.base_hz(), guess, kPlacement);
            const double sync = frame_.relative_sync(p);
            if (sync >= params_.min_sync) placed.push_back({baseband_.base_hz() + p.df_hz, p.start, sync});
        }
        std::stable_sort(placed.begin(), placed.end(),
                         [](const Placed& a, const Placed& b) { return a.sync > b.sync; });
        std::vector<Placed> kept;
        for (const Placed& p : placed) {
            if (kept.size() == params_.max_candidates) break;
            const bool again =
                std::any_of(kept.begin(), kept.end(), [&](const Placed& k) { return same_place(k, p); });
            if (!again) kept.push_back(p);
        }
        return kept;
    }

    // Belief propagation on every soft-bit set, the coherent one first, then
    // the centred window; then ordered statistics on the coherent and each
    // windowed set, and on the posteriors that belief propagation summed over
    // its iterations on each of them.
    std::optional<Codeword> decode_codeword(const ft4::SoftBitSets& sets, const ft4::SoftBits& coherent,
                                            const OsdDepth& depth) const {
        const std::array<const ft4::SoftBits*, 5> order{&coherent, &sets.windowed[1], &sets.windowed[0],
                                                        &sets.windowed[2], &sets.single};
        std::array<ft4::SoftBits, 4> posterior_sums{};
        for (std::size_t i = 0; i < order.size(); ++i) {
            float* sum = i < 4 ? posterior_sums[i].data() : nullptr;
            const auto bp =
                ldpc_decode(*order[i], static_cast<int>(params_.bp_iterations), kBpStallIterations, sum);
            if (!bp) continue;
            if (const auto payload = checked_payload(*bp)) return Codeword{*payload, false, 0.0f};
        }
        for (std::size_t i = 0; i < 4; ++i) {
            if (auto osd = osd_codeword(*order[i], ldpc_parity_errors(*order[i]), params_, depth)) return osd;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            if (auto osd = osd_codeword(posterior_sums[i], ldpc_parity_errors(*order[i]), params_, depth))
                return osd;
        }
        return std::nullopt;
    }

    bool try_candidate(const Placed& candidate) {
        load_candidate(candidate.freq_hz);
        ft4::FramePlace place =
            frame_.search(candidate.freq_hz - baseband_.base_hz(), candidate.start, kRefinement);
        place = frame_.search(place.df_hz, place.start, kFinish);
        // A decode earlier in the pass may have taken this candidate's signal
        // away; where it did, what still synchronises there is the residue
        // of the subtraction, on which the ordered-statistics search can find
        // a false codeword.
        const double sync = frame_.relative_sync(place);
        if (sync < params_.min_sync) return false;
        const double place_hz = baseband_.base_hz() + place.df_hz;
        if (std::any_of(decoded_.begin(), decoded_.end(), [&](const Placed& d) {
                return std::abs(d.freq_hz - place_hz) < kSamePlaceHz &&
                       std::abs(d.start - place.start) <= kResidueSamples;
            })) {
            return false;
        }
        const bool deep = params_.osd_order != 0 && sync >= params_.deep_osd_min_sync;
        const OsdDepth depth = deep ? OsdDepth{static_cast<int>(params_.deep_osd_order),
                                               static_cast<int>(params_.deep_osd_crc_checks)}
                                    : OsdDepth{static_cast<int>(params_.osd_order),
                                               static_cast<int>(params_.osd_crc_checks)};
        ft4::ToneCorrelations correlations;
        frame_.correlate(place, correlations);
        const ft4::Levels levels = ft4::estimate_levels(correlations);
        const double freq_hz = baseband_.base_hz() + place.df_hz;
        const std::int64_t start = place.start * static_cast<std::int64_t>(ft4::kDecimation);

        const ft4::SoftBitSets sets = ft4::soft_bits(correlations, levels);
        const int unsatisfied = ldpc_parity_errors(sets.single);
        const ft4::SoftBits coherent = ft4::coherent_bits(correlations, levels, sets.windowed[1]);
        const auto codeword = decode_codeword(sets, coherent, depth);
        if (!codeword) return false;

        // The same signal found again (or sent twice) is neither reported nor subtracted again.
        const Payload77& payload = codeword->payload;
        if (std::find(seen_.begin(), seen_.end(), payload) != seen_.end()) return false;
        const auto text = unpack_fresh(payload);
        if (!text) return false;
        if (message_type(payload) == 4 && !is_plausible_text(*text)) return false;
        const Ft4Tones tones = encode_ft4(payload);
        const double floor_db = deep ? params_.deep_osd_min_decoded_snr_db : params_.osd_min_decoded_snr_db;
        if (codeword->osd && ft4::decoded_snr_db(correlations, tones) < floor_db) return false;

        seen_.push_back(payload);
        decoded_.push_back({freq_hz, place.start, sync});
        const std::int32_t snr_db = reported_snr_db(frame_powers(work_, start, freq_hz, tones), freq_hz);
        subtract_ft4(work_, start, freq_hz, tones);
        baseband_.load(work_);
        DecodeResult result;
        result.message = *text;
        result.osd = codeword->osd;
        result.osd_distance = codeword->osd_distance;
        result.freq_hz = freq_hz;
        result.dt_s = static_cast<double>(start) / kRate - 0.5;
        result.unsatisfied_checks = static_cast<std::uint64_t>(unsatisfied);
        result.matches = 0;
        result.snr_db = snr_db;
        result.sync = static_cast<float>(candidate.sync);
        result.payload = payload;
        if (callback_) callback_(result);
        results_.push_back(std::move(result));
        return true;
    }

    // Non-finite input is taken as silence, so every score stays orderable.
    static std::vector<float> clean(std::span<const float> samples) {
        std::vector<float> out;
        out.reserve(samples.size());
        for (const float x : samples) out.push_back(std::isfinite(x) ? x : 0.0f);
        return out;
    }

    // The SNR against the slot's floor at the middle of the four tones (the
    // frame's own other tones hold its leakage and its neighbours); under the
    // tones lies the lesser of the two, as in a later pass the strong signals
    // around are gone from the frame but not from the floor. Without a floor
    // (silence), the frame's own other tones.
    std::int32_t reported_snr_db(const FramePowers& powers, double freq_hz) const {
        const std::optional<double> noise = floor_.tone_noise_at(freq_hz + 1.5 * kFt4ToneSpacingHz);
        if (!noise) return ft4::reported_snr_db(powers.tones, powers.others, powers.others);
        return ft4::reported_snr_db(powers.tones, std::min(powers.others, *noise), *noise);
    }

    const Ft4Params& params_;
    const DecodeCallback& callback_;
    // The caller's samples, cleaned by every accepted decode.
    std::vector<float> work_;
    // The noise floor of the caller's samples.
    const NoiseFloor floor_;
    Ft4CandidateSearch search_;
    ft4::Baseband baseband_;
    ft4::Frame frame_;
    std::vector<std::complex<double>> narrow_;
    std::vector<Payload77> seen_;
    // Where the decodes were taken out.
    std::vector<Placed> decoded_;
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

    const std::size_t steps = ((n > kFt4SpanSamples ? n - kFt4SpanSamples : 0) + kStartSlack) / kHop + 1;
    const std::size_t bins = top - lowest + 1;
    std::vector<float> score(bins * steps);
    for (std::size_t b = 0; b < bins; ++b) {
        for (std::size_t t = 0; t < steps; ++t)
            score[b * steps + t] = coarse_score(power, width, rows, lowest + b, t);
    }
    // Peaks in time and frequency together: a weak signal's best time must not
    // be hidden by a noise peak of a neighbouring bin at another time, nor a
    // bin's second peak (another signal later on the same frequency) by its
    // first. Each step first takes the maximum over nearby times, then over
    // nearby bins.
    std::vector<float> over_time(score.size());
    for (std::size_t b = 0; b < bins; ++b) {
        const float* row = &score[b * steps];
        for (std::size_t t = 0; t < steps; ++t) {
            const std::size_t from = t > kPeakHalfSteps ? t - kPeakHalfSteps : 0;
            const std::size_t to = std::min(t + kPeakHalfSteps, steps - 1);
            over_time[b * steps + t] = *std::max_element(row + from, row + to + 1);
        }
    }
    std::vector<Ft4Candidate> candidates;
    for (std::size_t b = 0; b < bins; ++b) {
        const std::size_t from = b > kPeakHalfWidth ? b - kPeakHalfWidth : 0;
        const std::size_t to = std::min(b + kPeakHalfWidth, bins - 1);
        for (std::size_t t = 0; t < steps; ++t) {
            const float value = score[b * steps + t];
            if (!(value > 0.0f)) continue;
            bool peak = true;
            for (std::size_t other = from; other <= to && peak; ++other)
                peak = value >= over_time[other * steps + t];
            if (peak) {
                candidates.push_back(
                    {static_cast<double>(lowest + b) * kBinHz, static_cast<std::int64_t>(kHop * t), value});
            }
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Ft4Candidate& a, const Ft4Candidate& b) { return a.score > b.score; });
    if (candidates.size() > max_candidates) candidates.resize(max_candidates);
    return candidates;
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

namespace {

// Each symbol's amplitude along the reference from `start`, measured over
// kAmplitudeHalfSymbols symbols on either side as well: one symbol is too
// short to tell the signal from a neighbour a few hertz away, which would be
// measured as part of it and taken out with it; over several symbols the
// neighbour's share turns round and cancels. Symbols that the buffer's edge
// cuts count by the share of them inside.
std::array<std::complex<double>, kFt4Symbols> smoothed_amplitudes(std::span<const float> samples,
                                                                  std::int64_t start,
                                                                  std::span<const std::complex<double>> reference) {
    std::array<std::complex<double>, kFt4Symbols> measured{};
    measure_symbol_amplitudes(samples, start, reference, kFt4SymbolSamples, measured);
    const auto size = static_cast<std::int64_t>(samples.size());
    std::array<double, kFt4Symbols> inside{};
    for (std::size_t s = 0; s < kFt4Symbols; ++s) {
        const std::int64_t first = start + static_cast<std::int64_t>(s * kFt4SymbolSamples);
        const std::int64_t last = first + static_cast<std::int64_t>(kFt4SymbolSamples);
        const std::int64_t covered = std::max<std::int64_t>(0, std::min(last, size) - std::max<std::int64_t>(first, 0));
        inside[s] = static_cast<double>(covered) / static_cast<double>(kFt4SymbolSamples);
    }
    std::array<std::complex<double>, kFt4Symbols> amplitudes{};
    for (std::size_t s = 0; s < kFt4Symbols; ++s) {
        const std::size_t from = s > kAmplitudeHalfSymbols ? s - kAmplitudeHalfSymbols : 0;
        const std::size_t to = std::min(s + kAmplitudeHalfSymbols, kFt4Symbols - 1);
        std::complex<double> sum{};
        double weight = 0.0;
        for (std::size_t k = from; k <= to; ++k) sum += measured[k], weight += inside[k];
        if (weight > 0.0) amplitudes[s] = sum / weight;
    }
    return amplitudes;
}

}  // namespace

void subtract_ft4(std::span<float> samples, std::int64_t start, double f0_hz,
                  std::span<const std::uint8_t, 105> tones) {
    const std::vector<double> phases = ft4_reference_wave(tones, f0_hz);
    const std::vector<std::complex<double>> reference = conjugate_reference(phases);
    // The decoder places a frame to the nearest baseband sample, nine audio
    // samples; a strong signal subtracted a few samples off leaves a residue
    // that buries weak neighbours. The model is fitted at the audio sample
    // around that place where it takes up the most energy.
    std::int64_t best_start = start;
    std::array<std::complex<double>, kFt4Symbols> best{};
    double best_energy = -1.0;
    for (std::int64_t shift = -kSubtractionShiftSamples; shift <= kSubtractionShiftSamples; ++shift) {
        const auto amplitudes = smoothed_amplitudes(samples, start + shift, reference);
        double energy = 0.0;
        for (const auto& a : amplitudes) energy += std::norm(a);
        if (energy > best_energy) best_energy = energy, best_start = start + shift, best = amplitudes;
    }
    subtract_symbol_model(samples, best_start, phases, best, kFt4SymbolSamples);
}

std::vector<DecodeResult> decode_ft4(std::span<const float> samples, const Ft4Params& params,
                                     const DecodeContext& /*context*/, const DecodeCallback& callback) {
    return SlotDecoder(samples, params, callback).run();
}

}  // namespace qv
