#include "ft8/slot_decoder.hpp"

#include "ft8/frame.hpp"
#include "qv/subtract.hpp"
#include "qv/synth.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {

namespace {

constexpr std::uint32_t kRate = 12000;

// Frees a kept fit's phase track (1.2 MB): assigning an empty vector would
// keep its memory, and a slot keeps every fit it subtracts.
void drop_phase_track(SignalFit& fit) {
    std::vector<double>().swap(fit.phases);
}

}  // namespace

SlotDecoder::SlotDecoder(std::span<const float> samples, const DecodeParams& params,
                         const DecodeContext& context, CallHashes& hashes, const DecodeCallback& callback,
                         RecentHistory* recent)
    : params_(params),
      context_(context),
      hashes_(hashes),
      callback_(callback),
      recent_(recent),
      noise_floor_(samples),
      rotation_(make_rotation_table()),
      batch_size_(static_cast<std::size_t>(std::max<std::uint64_t>(params.threads, 1))),
      split_{context.executor, batch_size_} {
    buffer_.assign(std::max(samples.size(), kFt8SlotSamples) + kFt8SlotTail, 0.0f);
    std::copy(samples.begin(), samples.end(), buffer_.begin() + kFt8SlotOffset);
    if (batch_size_ > 1) {
        pool_.emplace(context_.executor, batch_size_, params_, rotation_, recent_, context_.log);
        snapshot_.resize(buffer_.size());
    }
}

std::vector<DecodeResult> SlotDecoder::run() {
    const std::uint64_t passes = std::max<std::uint64_t>(params_.passes, 1);
    for (std::uint64_t pass = 0; pass < passes; ++pass) {
        // Each pass searches the residue of the ones before: the weak signals
        // that subtraction unmasks rank low among what is left of the strong
        // ones' neighbourhoods, so every pass decodes one more share of its
        // list deep.
        osd_limit_ = params_.osd_candidates > std::numeric_limits<std::uint64_t>::max() / (pass + 1)
                         ? std::numeric_limits<std::uint64_t>::max()
                         : params_.osd_candidates * (pass + 1);
        deep_limit_ = std::max(osd_limit_, params_.ap_candidates);
        // Rebuilt every pass: accepted decodes teach the table new calls.
        if (params_.ap)
            hypotheses_ = build_ap_hypotheses(hashes_, params_.my_call, params_.ap_calls, params_.ap_pairs);
        const std::vector<SyncCandidate> candidates = find_candidates(buffer_, params_, context_.executor);
        beside_subtracted_ =
            pass + 1 == passes ? beside_earlier_subtractions(candidates) : std::vector<bool>{};
        const bool accepted = pool_ ? run_pass_on_workers(candidates) : run_pass_here(candidates, pass);
        hypotheses_.reset();
        if (!accepted || callback_error_) break;
    }
    if (params_.pair_entries > 0 && recent_ != nullptr && !callback_error_) run_pair_stage();
    std::stable_sort(results_.begin(), results_.end(),
                     [](const DecodeResult& a, const DecodeResult& b) { return a.freq_hz < b.freq_hz; });
    return std::move(results_);
}

PassContext SlotDecoder::context(std::span<const float> buffer) const {
    return PassContext{buffer,    params_,
                       rotation_, pass_hypotheses(),
                       recent_,   recent_ != nullptr ? &recent_->new_entries : nullptr};
}

bool SlotDecoder::run_pass_here(const std::vector<SyncCandidate>& candidates, std::uint64_t pass) {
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

bool SlotDecoder::run_pass_on_workers(const std::vector<SyncCandidate>& candidates) {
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
                const std::optional<DecodedCandidate> outcome = pool_->take(i, *scratch_);
                // Later batches will start again from the changed buffer: let
                // go of them before subtracting, so that the subtraction has
                // the threads.
                if (!accepted && outcome && is_new(*outcome)) pool_->abandon_from(last);
                accepted |= take_outcome(items[i], outcome);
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

std::optional<WorkItem> SlotDecoder::work_item(const SyncCandidate& c, std::uint64_t rank) const {
    const bool beside = rank < beside_subtracted_.size() && beside_subtracted_[rank];
    WorkItem item{rank, c, rank < osd_limit_, false, 0, beside};
    const auto cached = std::find_if(failed_.begin(), failed_.end(), [&](const FailedCandidate& f) {
        const auto dt = static_cast<std::int64_t>(f.time_step) - static_cast<std::int64_t>(c.time_step);
        return f.bin == c.bin && std::abs(dt) <= 1;
    });
    if (cached == failed_.end()) return item;
    // A candidate that failed without the hypotheses (ranked too low then,
    // though deep) meets them for the first time when it ranks higher now.
    const bool new_calls = rank < params_.ap_candidates && hypotheses_ &&
                           (!cached->hypotheses || cached->calls_known != hashes_.size());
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

std::vector<bool> SlotDecoder::beside_earlier_subtractions(const std::vector<SyncCandidate>& candidates) const {
    // Within two tone spacings a subtracted signal's remains blur a weak
    // neighbour's tones, and its fit took part of them away; within a third
    // of a spacing the candidate is those remains themselves. The extra sets
    // cost a few milliseconds a candidate: a few per slot, best ranked first.
    constexpr double kBesideHz = 12.0;
    constexpr double kRemainsHz = 2.5;
    constexpr std::int64_t kBesideSamples = 2 * kRate;
    constexpr std::size_t kMostBeside = 4;
    std::vector<bool> beside(candidates.size(), false);
    std::size_t taken = 0;
    const auto deep_end = static_cast<std::size_t>(std::min<std::uint64_t>(candidates.size(), osd_limit_));
    for (std::size_t rank = kExtraRanks; rank < deep_end && taken < kMostBeside; ++rank) {
        const double freq_hz = static_cast<double>(candidates[rank].bin) * kBinHz;
        const auto start = static_cast<std::int64_t>(candidates[rank].time_step * kStepSamples);
        const auto within = [&](double max_hz) {
            return std::any_of(subtracted_.begin(), subtracted_.end(), [&](const Subtracted& s) {
                return std::abs(s.fit.freq_hz - freq_hz) <= max_hz && std::abs(s.fit.start - start) <= kBesideSamples;
            });
        };
        if (within(kBesideHz) && !within(kRemainsHz)) {
            beside[rank] = true;
            ++taken;
        }
    }
    return beside;
}

bool SlotDecoder::take_outcome(const WorkItem& item, const std::optional<DecodedCandidate>& outcome) {
    if (outcome) return accept(*outcome, params_.subtract, true);
    record_failure(item);
    return false;
}

void SlotDecoder::log_candstats(std::uint64_t pass, const WorkItem& item,
                                const std::optional<DecodedCandidate>& d,
                                std::chrono::steady_clock::time_point t0) const {
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    const long long unsatisfied = d ? static_cast<long long>(d->result.unsatisfied_checks) : -1;
    write_line(
        context_.log,
        fmt::format("CAND pass={} rank={} metric={:.2f} ok={} us={} syn={} osd={} ap={} freq={:.1f} start={}",
                    pass, item.rank, item.candidate.score, d.has_value(), us, unsatisfied, d && d->result.osd,
                    d && d->result.ap.has_value(), static_cast<double>(item.candidate.bin) * kBinHz,
                    item.candidate.time_step * kStepSamples));
}

bool SlotDecoder::is_new(const DecodedCandidate& decoded) const {
    return std::find(payloads_seen_.begin(), payloads_seen_.end(), decoded.result.payload) == payloads_seen_.end();
}

bool SlotDecoder::accept(const DecodedCandidate& decoded, bool subtract, bool in_passes) {
    if (!is_new(decoded)) return false;
    payloads_seen_.push_back(decoded.result.payload);
    DecodeResult result = decoded.result;
    if (std::optional<std::string> text = unpack77(result.payload, hashes_))
        result.message = std::move(*text);
    // The signal's own unused tones hold its leakage (capping a strong
    // signal near +5 dB) and its neighbours' tones: the noise is the
    // slot's floor at the middle of its tones instead. Under the tones lies
    // the lesser of the two: in a later pass the strong signals around are
    // gone from the frame but not from the slot's floor.
    if (const std::optional<double> noise = noise_floor_.tone_noise_at(decoded.freq_hz + 3.5 * 2.0 * kBinHz))
        result.snr_db = snr_from(decoded.tone_power, std::min(decoded.other_tone_power, *noise), *noise);
    if (subtract) {
        subtract_decode(decoded);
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

void SlotDecoder::subtract_decode(const DecodedCandidate& decoded) {
    // Within two tone spacings the tones of the two signals meet in some
    // symbols a hertz or three apart, where a one-symbol measurement of
    // either takes much of the other; further apart that share is small.
    constexpr double kNearHz = 12.0;
    SignalFit fit = subtract_ft8(buffer_, decoded.start_sample, decoded.freq_hz, decoded.tones, split_);
    if (!apply_ft8_subtraction(buffer_, fit, split_)) return;
    // A neighbour subtracted before this signal was known had its symbols
    // measured with this signal there, and took part of it away (and of any
    // third signal beneath both). With this one out, each such neighbour is
    // put back and measured again.
    for (Subtracted& other : subtracted_) {
        if (!(std::abs(other.fit.freq_hz - fit.freq_hz) < kNearHz) ||
            std::abs(other.fit.start - fit.start) >= static_cast<std::int64_t>(kFt8SpanSamples))
            continue;
        other.fit.phases = gfsk_phase_ft8(other.tones, other.fit.freq_hz, kRate);
        restore_ft8_subtraction(buffer_, other.fit, split_);
        remeasure_ft8_amplitudes(buffer_, other.fit, split_);
        // Left in the buffer when, measured again, its model no longer
        // lowers the energy.
        if (!apply_ft8_subtraction(buffer_, other.fit, split_)) other.fit.amplitudes.fill(0.0);
        drop_phase_track(other.fit);
    }
    drop_phase_track(fit);
    Subtracted record{std::move(fit), {}};
    std::copy(decoded.tones.begin(), decoded.tones.end(), record.tones.begin());
    subtracted_.push_back(std::move(record));
}

void SlotDecoder::record_failure(const WorkItem& item) {
    const FailedCandidate record{item.candidate.bin,    item.candidate.time_step,
                                 subtracted_freqs_.size(), hashes_.size(),
                                 item.rank < deep_limit_,  item.rank < params_.ap_candidates && hypotheses_};
    if (item.retry)
        failed_[item.cache_index] = record;
    else
        failed_.push_back(record);
}

}  // namespace qv
