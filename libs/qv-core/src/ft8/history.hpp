#pragma once
// The decode history of one slot: the same-parity entries and signals of
// earlier cycles, their soft values joined to a candidate's own, repeat
// matching of earlier decodes, and the end-of-slot update.
#include "ft8/soft_demod.hpp"
#include "qv/decode.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv {

// The part of the history one slot uses, plus the slot's own soft entries.
struct RecentHistory {
    std::vector<SoftEntry> entries;
    std::vector<DecodedSignal> signals;
    std::int64_t cycle = 0;
    // Guards new_entries.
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

// Soft entries of earlier cycles near the candidate: at most one per cycle,
// the nearest in frequency (the earlier in list order on equal distance).
std::vector<const SoftEntry*> history_picks(const RecentHistory& recent, double freq_hz, double dt_s);

// The candidate's set plus the picks' soft values (their coherent ones when
// `coherent` and a pick has them); not clamped.
SoftBits joint_set(const SoftBits& own, const std::vector<const SoftEntry*>& picks, bool coherent);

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

// The entries best quality first (stable), each dropped when a better one
// lies within 1 Hz and 0.4 s: the same signal tried more than once.
std::vector<SoftEntry> distinct_by_quality(std::vector<SoftEntry> entries);

}  // namespace qv
