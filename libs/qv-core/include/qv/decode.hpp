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
#include "qv/executor.hpp"
#include "qv/log_sink.hpp"
#include "qv/message.hpp"
#include "qv/synth.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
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

}  // namespace qv
