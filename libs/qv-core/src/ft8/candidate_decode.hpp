#pragma once
// Candidate decoding: alignment of a search candidate, then the soft-bit sets
// of the aligned frame through belief propagation, ordered statistics, the
// a-priori hypotheses and repeat matching, and the checks of what they find.
#include "ft8/candidate_search.hpp"
#include "ft8/history.hpp"
#include "ft8/soft_demod.hpp"
#include "qv/ap.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qv {

struct DecodedCandidate {
    DecodeResult result;
    std::int64_t start_sample = 0;
    double freq_hz = 0.0;
    std::array<std::uint8_t, 79> tones{};
    // Mean power of the decoded tones over the 79 symbols (signal plus the
    // noise of one tone), and of the seven other tones per tone, for the slot
    // decoder's SNR against its noise floor.
    double tone_power = 0.0;
    double other_tone_power = 0.0;
};

// Everything one candidate decode needs besides its inputs; one per thread so
// the inner loops never allocate.
class CandidateScratch {
public:
    // The references of freq_hz, built on first use. An alignment search uses
    // at most nine frequencies (seven grid columns, two fine steps), so each
    // is built once per candidate.
    const ToneRefs& refs(double freq_hz, const RotationTable& rotation);
    // Called when a new candidate starts.
    void forget_refs();

    // Where to measure the frame at (start, freq_hz) so that
    // frame_spectra finds it again; `spectra` once every place is taken.
    SymbolSpectra& spectra_to_keep(std::int64_t start, double freq_hz);
    // The frame's spectra: the kept ones, else measured afresh into `spectra`.
    const SymbolSpectra& frame_spectra(std::span<const float> buffer, std::int64_t start, double freq_hz,
                                       const RotationTable& rotation);
    // Kept frames hold for one buffer only: called when its samples change
    // or another buffer follows.
    void forget_frames();

    SymbolSpectra spectra;
    SymbolSpectra whitened;
    // For ranking the pass's hypotheses against this candidate.
    ApRankScratch ap_rank;

private:
    std::array<ToneRefs, 9> refs_;
    std::array<double, 9> freqs_{};
    std::size_t cached_ = 0;
    std::size_t evict_ = 0;

    // The alignment rescoring measures up to align_full whole frames; the
    // default eight are kept for the demodulation of the best of them.
    struct FramePlace {
        std::int64_t start = 0;
        double freq_hz = 0.0;
    };
    std::array<SymbolSpectra, 8> kept_;
    std::array<FramePlace, 8> kept_at_{};
    std::size_t kept_count_ = 0;
};

// Read-only inputs shared by every candidate of a pass.
struct PassContext {
    std::span<const float> buffer;
    const DecodeParams& params;
    const RotationTable& rotation;
    // Present only when the candidate may use the hypotheses.
    const std::vector<ApHypothesis>* hypotheses = nullptr;
    // Present when the slot keeps a history: read only.
    RecentHistory* recent = nullptr;
    // With a history: receives the soft entries of the failed tries.
    std::vector<SoftEntry>* new_entries = nullptr;
    // Set once the decode's outcome will never be used: it then ends at its
    // next try, with none.
    const std::atomic<bool>* abandoned = nullptr;

    bool is_abandoned() const { return abandoned != nullptr && abandoned->load(std::memory_order_relaxed); }
};

// Decodes one aligned candidate (start sample, frequency), or none.
// soft_entry is written only when a history is present.
std::optional<DecodedCandidate> demod_decode(const PassContext& ctx, std::int64_t start, double freq_hz,
                                             float sync, bool deep, CandidateScratch& scratch,
                                             std::optional<SoftEntry>& soft_entry);

// The candidates, by search rank, that take the extra sets.
constexpr std::uint64_t kExtraRanks = 20;

// The full alignment score of the frame at (start, refs' frequency): the
// strongest tone's power summed over the 79 symbols. Leaves the frame's
// correlations in `spectra`.
double full_alignment_score(std::span<const float> buffer, std::int64_t start, const ToneRefs& refs,
                            SymbolSpectra& spectra);

// Refines the candidate's alignment and tries the best alignments in turn.
// `beside_subtracted`: the extra sets at any rank.
std::optional<DecodedCandidate> decode_candidate(const PassContext& ctx, const SyncCandidate& candidate,
                                                 std::uint64_t rank, bool deep, bool beside_subtracted,
                                                 CandidateScratch& scratch);

// The SNR in 2500 Hz of a decoded frame's tone power against a noise power.
std::int32_t snr_from(double s_dec, double n_dec);
// The same with the signal's power taken as `s_dec` less `beneath`, the
// noise under its tones, and the SNR against the noise power `n_ref`.
std::int32_t snr_from(double s_dec, double beneath, double n_ref);

}  // namespace qv
