#pragma once
// The FT8 slot decoder: one 15 s slot of 12 kHz audio in, decode records out.
// Passes of candidate search and candidate decoding (on the caller's executor), each
// accepted decode reported at once through a callback and subtracted from the
// working buffer so that weaker signals beneath it show up in the next pass.
//
// The deep stages: a-priori hypotheses of each pass, the same-parity decode
// history lent by the caller (soft values of earlier cycles added to a
// candidate's own, earlier decodes matched against its tones), and an optional
// pair stage after the passes for overlapping signals.
//
// Besides decode_ft8 this header exposes the decoder's building blocks (tone
// correlation, candidate search, soft demodulation, candidate decoding, the
// history steps), which the tests use directly.
#include "qv/ap.hpp"
#include "qv/executor.hpp"
#include "qv/log_sink.hpp"
#include "qv/message.hpp"
#include "qv/subtract.hpp"
#include "qv/synth.hpp"

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv {

// ---------------------------------------------------------------------------
// Records

// Decoder settings; filled by the caller for every call, never changed by the
// decoder. Defaults are the receive engine's values.
struct DecodeParams {
    std::optional<std::string> my_call;
    double f_min = 150.0;
    double f_max = 3500.0;
    std::uint64_t max_candidates = 250;
    std::uint64_t bp_iterations = 50;
    std::uint64_t passes = 3;
    std::uint64_t osd_order = 2;
    std::uint64_t osd_candidates = 60;
    std::uint64_t osd_max_unsatisfied = 38;
    std::uint64_t osd_max_unsatisfied_alt = 0;
    std::uint64_t weak_osd_min_matches = 30;
    std::uint64_t bp_max_unsatisfied = 48;
    double align_keep_ratio = 0.97;
    std::uint64_t max_edge_candidates = 12;
    double joint_min_score = 9.0;
    double joint_margin = 4.0;
    std::uint64_t pair_entries = 0;
    std::uint64_t pair_iterations = 3;
    std::uint64_t reduced_align_from = 0;
    std::uint64_t reduced_align_tries = 2;
    std::uint64_t osd_crc_checks = 3;
    std::uint64_t ap_candidates = 60;
    std::uint64_t ap_calls = 100;
    std::uint64_t ap_pairs = 300;
    std::uint64_t ap_top = 8;
    std::uint64_t ap_bp_iterations = 30;
    std::uint64_t align_tries = 3;
    std::uint64_t min_tone_matches = 35;
    std::uint64_t ap_min_matches = 35;
    // Candidates decoded side by side (on the context's executor), which
    // shapes the decodes: accepted in batches of this many.
    std::uint64_t threads = 1;
    std::uint64_t coherent = 3;
    double alt_metric_weight = 0.03;
    std::uint64_t align_full = 8;
    double alt_metric_min_quality = 0.0;
    std::uint64_t alt_metric_min_symbols = 10;
    float metric_scale = 1.0f;
    float osd_max_distance = 0.32f;
    float osd_max_distance_alt = 0.38f;
    // Ordered-statistics decoding of a candidate's own soft bits runs only
    // when its search score is at least this. On noise it finds CRC-valid
    // codewords whose tones match well enough (free text, odd calls) about
    // four times in 1000 slots, from candidates scoring 2.0 to 2.45; the
    // signals it decodes score 2.8 and more even at -22 dB. A pair-stage
    // member carries its quality in the place of the score.
    float osd_min_sync = 2.6f;
    float ap_min_score = 0.0f;
    bool subtract = true;
    bool contest_types = false;
    bool use_history = true;
    bool ap = true;
    bool track_drift = true;
};

// One decoded message.
struct DecodeResult {
    std::string message;
    // Hypothesis label, or "repeat"/"pair"; absent for plain decodes.
    std::optional<std::string> ap;
    bool osd = false;
    // Meaningful only when osd is set.
    float osd_distance = 0.0f;
    double freq_hz = 0.0;
    double dt_s = 0.0;
    std::uint64_t unsatisfied_checks = 0;
    std::uint64_t matches = 0;
    std::int32_t snr_db = 0;
    float sync = 0.0f;
    Payload77 payload{};
};

// Receives each accepted decode once, on the caller's thread, the moment it is
// accepted; must not keep the reference.
using DecodeCallback = std::function<void(const DecodeResult&)>;

// Soft bits of one candidate of an earlier cycle.
struct SoftEntry {
    std::int64_t cycle = 0;
    double freq_hz = 0.0;
    double dt_s = 0.0;
    double quality = 0.0;
    std::array<float, 174> llr{};
    bool coherent_used = false;
    std::array<float, 174> llr2{};
    std::array<std::uint8_t, 79> tones{};
};

// One decode of an earlier cycle, with the tones of its payload.
struct DecodedSignal {
    std::int64_t cycle = 0;
    double freq_hz = 0.0;
    double dt_s = 0.0;
    Payload77 payload{};
    std::array<std::uint8_t, 79> tones{};
};

// Kept by the engine across slots and lent to one FT8 decode at a time.
struct DecodeHistory {
    std::vector<SoftEntry> entries;
    std::vector<DecodedSignal> signals;
};

// The part of the history one slot uses, plus the slot's own soft entries.
struct RecentHistory {
    std::vector<SoftEntry> entries;
    std::vector<DecodedSignal> signals;
    std::int64_t cycle = 0;
    // Guards new_entries, appended to by the worker threads.
    std::mutex new_entries_mutex;
    std::vector<SoftEntry> new_entries;
};

// The history's entries and signals of the same-parity cycles c-2, c-4 and
// c-6, in history order, with no new entries yet.
RecentHistory recent_history(const DecodeHistory& history, std::int64_t cycle);

// The end-of-slot update: drops everything not 1 to 6 cycles older than
// recent.cycle, then appends the slot's deduplicated new entries (taken out
// of `recent`) and one signal per result that is not a repeat match.
// `results` are in their final (frequency) order.
void update_history(DecodeHistory& history, RecentHistory& recent, std::span<const DecodeResult> results);

// ---------------------------------------------------------------------------
// The slot decoder

// Slot geometry of the working buffer: the slot's audio starts at index
// kFt8SlotOffset; dt_s = (start - kFt8SlotOffset) / 12000 - 0.5.
inline constexpr std::size_t kFt8SlotSamples = 180000;
inline constexpr std::size_t kFt8SlotOffset = 30000;
inline constexpr std::size_t kFt8SlotTail = 55000;

// What a slot decode borrows from its caller, besides the samples and the
// settings. FT8 and FT4 decodes take the same context.
struct DecodeContext {
    // Runs the decode's parallel work (the receive engine's one pool for the
    // process); null: everything on the calling thread. The decodes come out
    // the same either way: only DecodeParams::threads shapes them.
    Executor* executor = nullptr;
    // Receives the decoder's diagnostic lines; empty: they are dropped.
    LogSink log;
    DecodeDiagnostics diagnostics;
    // Learns the calls of accepted FT8 decodes and feeds the hypotheses;
    // null: a table for this slot only.
    CallHashes* call_hashes = nullptr;
    // FT8 only: read for the same-parity cycles of `cycle` (slot start in ms
    // / 15000) and brought up to date afterwards; null: none.
    DecodeHistory* history = nullptr;
    std::int64_t cycle = 0;
};

// Decodes one FT8 slot (samples at 12000 Hz, sample 0 at the slot start).
// Every accepted decode goes to `callback` first; the returned list is sorted
// by frequency. An exception the callback throws ends the decode and reaches
// the caller once no task of the decode runs any more.
std::vector<DecodeResult> decode_ft8(std::span<const float> samples, const DecodeParams& params,
                                     const DecodeContext& context, const DecodeCallback& callback = {});

// ---------------------------------------------------------------------------
// Tone correlation

// Unit phasors e^(-2 pi i k / 1920), k = 0..1919; built once per slot.
using RotationTable = std::vector<std::complex<double>>;
RotationTable make_rotation_table();

// Reference oscillators of the eight tones of one base frequency:
// tone t, sample j = e^(-2 pi i (f + 6.25 t) j / 12000), as f32 parts.
struct ToneRefs {
    std::array<std::array<float, kFt8SymbolSamples>, 8> re;
    std::array<std::array<float, kFt8SymbolSamples>, 8> im;
};

// Fills `refs` for base frequency freq_hz (no allocation).
void tone_refs(double freq_hz, const RotationTable& rotation, ToneRefs& refs);

// Sum over j of x[start + j] * ref[j] for one symbol (1920 samples); samples
// outside the buffer count as zero.
std::complex<double> tone_correlate(std::span<const float> buffer, std::int64_t start, const float* ref_re,
                                    const float* ref_im);

// Total power of the 21 Costas symbols of a frame starting at `start`.
double costas_score(std::span<const float> buffer, std::int64_t start, const ToneRefs& refs);

// ---------------------------------------------------------------------------
// Candidate search

struct SyncCandidate {
    std::uint64_t time_step = 0;  // start at buffer index 480 * time_step
    std::uint64_t bin = 0;        // base frequency bin * 3.125 Hz
    float score = 0.0f;           // over all three Costas blocks
    // The order of the search: the best of `score` and the scores of the two
    // adjacent pairs of blocks.
    float rank_score = 0.0f;
};

// At most max_candidates candidates of the working buffer, best first; the
// spectrogram is shared among params.threads ranges on `executor`.
std::vector<SyncCandidate> find_candidates(std::span<const float> buffer, const DecodeParams& params,
                                           Executor* executor = nullptr);

// ---------------------------------------------------------------------------
// Soft demodulation

// z(s, t): correlation of symbol s with tone t.
struct SymbolSpectra {
    std::array<std::array<std::complex<double>, 8>, 79> z;
    double power(std::size_t s, std::size_t t) const { return std::norm(z[s][t]); }
};

struct SignalEstimate {
    double noise = 0.0;
    double signal = 0.0;
    double amplitude = 0.0;
    double sigma2 = 0.0;
    double quality = 0.0;
};

using SoftBits = std::array<float, 174>;

// Correlates the 79 symbols of a frame starting at `start` with the eight
// references of its base frequency.
void symbol_spectra(std::span<const float> buffer, std::int64_t start, const ToneRefs& refs,
                    SymbolSpectra& out);

// None when the Costas noise estimate is not positive.
std::optional<SignalEstimate> estimate_signal(const SymbolSpectra& spectra);

// Natural log of the modified Bessel function I0, x >= 0.
double ln_i0(double x);

// Single-symbol metric; p > 0 adds the fading (erasure) term.
SoftBits soft_bits(const SymbolSpectra& spectra, double amplitude, double sigma2, float scale, double p);

// Data symbols whose best tone metric falls below the noise-only level.
std::size_t faded_symbols(const SymbolSpectra& spectra, const SignalEstimate& estimate);

struct CoherentBits {
    SoftBits plain{};
    // Present when an erasure probability p > 0 was given.
    std::optional<SoftBits> erasure;
};

// Coherent metric over groups of `coherent` symbols; none when the phase step
// cannot be measured.
std::optional<CoherentBits> coherent_soft_bits(const SymbolSpectra& spectra, const SignalEstimate& estimate,
                                               std::uint64_t coherent, bool track_drift, float scale,
                                               double p);

// The estimate taken from the 58 data symbols, each symbol's strongest tone
// standing for its signal; none when the noise is not positive.
std::optional<SignalEstimate> estimate_from_data(const SymbolSpectra& spectra,
                                                 std::span<const std::uint8_t, 79> strongest);

// Tone of largest power per symbol (ties go to the higher tone).
std::array<std::uint8_t, 79> strongest_tones(const SymbolSpectra& spectra);

// How well a hypothesised tone sequence stands out of the noise (data symbols).
double tone_quality(const SymbolSpectra& spectra, std::span<const std::uint8_t, 79> tones);

// ---------------------------------------------------------------------------
// Candidate decoding

struct DecodedCandidate {
    DecodeResult result;
    std::int64_t start_sample = 0;
    double freq_hz = 0.0;
    std::array<std::uint8_t, 79> tones{};
    // Mean power of the decoded tones over the 79 symbols (signal plus the
    // noise of one tone), for the slot decoder's SNR against its noise floor.
    double tone_power = 0.0;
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
    // Present when the slot keeps a history: read, and its new_entries
    // receive the failed tries.
    RecentHistory* recent = nullptr;
};

// Repeat matching: the messages decoded within 2 Hz and 0.6 s of (freq_hz,
// dt_s) in the same-parity cycles, and the follow-ups of their two calls,
// scored against the candidate's tones. The payload and its label ("repeat"
// or "pair") of a clear winner, or none.
struct RepeatMatch {
    Payload77 payload{};
    std::string label;
};
std::optional<RepeatMatch> match_repeats(const SymbolSpectra& spectra, double freq_hz, double dt_s,
                                         const RecentHistory& recent, const DecodeParams& params);

// Decodes one aligned candidate (start sample, frequency), or none.
// soft_entry is written only when a history is present.
std::optional<DecodedCandidate> demod_decode(const PassContext& ctx, std::int64_t start, double freq_hz,
                                             float sync, bool deep, CandidateScratch& scratch,
                                             std::optional<SoftEntry>& soft_entry);

// Refines the candidate's alignment and tries the best alignments in turn.
std::optional<DecodedCandidate> decode_candidate(const PassContext& ctx, const SyncCandidate& candidate,
                                                 std::uint64_t rank, bool deep, CandidateScratch& scratch);

}  // namespace qv
