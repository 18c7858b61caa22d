#pragma once
// The slot decoder: passes of candidate search and decoding, each accepted
// decode reported and subtracted from the working buffer, then the pair stage
// for overlapping neighbours.
#include "ft8/candidate_decode.hpp"
#include "ft8/history.hpp"
#include "ft8/look_ahead_pool.hpp"
#include "qv/ap.hpp"
#include "qv/decode.hpp"
#include "qv/noise_floor.hpp"
#include "qv/subtract.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace qv {

struct FailedCandidate {
    std::uint64_t bin = 0;
    std::uint64_t time_step = 0;
    std::size_t subtracted_count = 0;
    std::size_t calls_known = 0;
    bool deep = false;
    // It last failed with the pass's hypotheses.
    bool hypotheses = false;
};

class SlotDecoder {
public:
    SlotDecoder(std::span<const float> samples, const DecodeParams& params, const DecodeContext& context,
                CallHashes& hashes, const DecodeCallback& callback, RecentHistory* recent);

    // The passes, the pair stage and the sort by frequency.
    std::vector<DecodeResult> run();

    // The exception the callback threw, which ended the decode, if any.
    std::exception_ptr callback_error() const { return callback_error_; }

private:
    const std::vector<ApHypothesis>* pass_hypotheses() const { return hypotheses_ ? &*hypotheses_ : nullptr; }

    PassContext context(std::span<const float> buffer) const;

    // One thread: every batch is a single candidate, decoded here.
    bool run_pass_here(const std::vector<SyncCandidate>& candidates, std::uint64_t pass);

    // Batches beyond the current one that the workers may decode early.
    static constexpr std::size_t kLookAheadBatches = 2;

    // Batches of batch_size_ items, decoded ahead on the executor.
    bool run_pass_on_workers(const std::vector<SyncCandidate>& candidates);

    // The work item of a candidate, or none when it failed before and
    // nothing that could change its outcome has happened since.
    std::optional<WorkItem> work_item(const SyncCandidate& c, std::uint64_t rank) const;
    // By rank: the deep candidates past kExtraRanks that lie within a few
    // hertz and seconds of a fit subtracted so far, but not on one.
    std::vector<bool> beside_earlier_subtractions(const std::vector<SyncCandidate>& candidates) const;

    // Acceptance or failure bookkeeping of one outcome; true when accepted.
    bool take_outcome(const WorkItem& item, const std::optional<DecodedCandidate>& outcome);

    // One "CAND" line of the diagnostics.
    void log_candstats(std::uint64_t pass, const WorkItem& item, const std::optional<DecodedCandidate>& d,
                       std::chrono::steady_clock::time_point t0) const;

    // Its payload has not been accepted before.
    bool is_new(const DecodedCandidate& decoded) const;

    // The acceptance of the passes (subtracting when `subtract`, and then
    // noting the frequency when `in_passes`) and of the pair stage (always
    // subtracting, noting nothing).
    bool accept(const DecodedCandidate& decoded, bool subtract, bool in_passes);
    // Subtracts a new decode, measuring again the subtracted neighbours that
    // share its band.
    void subtract_decode(const DecodedCandidate& decoded);

    bool accept_decode(const DecodedCandidate& decoded) { return accept(decoded, true, false); }

    void record_failure(const WorkItem& item);

    // ---- the pair stage: overlapping neighbours decoded one after the other

    struct PairMember {
        const SoftEntry* entry;
        std::int64_t start;
        std::array<std::uint8_t, 79> tones;
    };

    PairMember pair_member(const SoftEntry& e) const;

    // The slot's new entries, best quality first, without near duplicates.
    std::vector<SoftEntry> pair_list();

    // Strongest tone per symbol of `member`'s frame in `buffer`, the Costas
    // symbols rewritten.
    void reestimate_tones(std::span<const float> buffer, PairMember& member);

    std::optional<DecodedCandidate> decode_member(std::span<const float> buffer, const PairMember& member);

    // The (side, iteration) at which the pair decoded, or none.
    std::optional<std::pair<int, std::uint64_t>> decode_pair(std::array<PairMember, 2>& members);

    void run_pair_stage();

    const DecodeParams& params_;
    const DecodeContext& context_;
    CallHashes& hashes_;
    const DecodeCallback& callback_;
    RecentHistory* const recent_;
    // Measured once on the slot as received, before any subtraction.
    const NoiseFloor noise_floor_;
    std::vector<float> buffer_;
    const RotationTable rotation_;
    // Ranks below osd_limit_ are decoded deep, below deep_limit_ they count as
    // deep for the failed-candidate records; both grow with the pass.
    std::uint64_t osd_limit_ = 0;
    std::uint64_t deep_limit_ = 0;
    const std::size_t batch_size_;
    // The subtractions' loops, on the decoder's threads.
    const SampleSplit split_;
    // About a megabyte, so never on the stack.
    const std::unique_ptr<CandidateScratch> scratch_ = std::make_unique<CandidateScratch>();
    // With more than one thread: the copy of buffer_ the look-ahead reads.
    std::vector<float> snapshot_;
    // The current pass's (or the pair stage's) hypotheses, when `ap` is set.
    std::optional<std::vector<ApHypothesis>> hypotheses_;
    std::vector<Payload77> payloads_seen_;
    std::vector<double> subtracted_freqs_;
    // The fits taken out of buffer_, their phase tracks dropped (rebuilt
    // from the tones when needed).
    struct Subtracted {
        SignalFit fit;
        std::array<std::uint8_t, 79> tones;
    };
    std::vector<Subtracted> subtracted_;
    // The last pass's candidates (by rank) beside a signal subtracted in the
    // passes before, which take the extra sets; none in the other passes.
    std::vector<bool> beside_subtracted_;
    std::vector<FailedCandidate> failed_;
    std::vector<DecodeResult> results_;
    std::exception_ptr callback_error_;
    // The look-ahead decoding, with more than one thread. Declared last, so
    // that it stops before any buffer its tasks read is freed.
    std::optional<LookAheadPool> pool_;
};

}  // namespace qv
