#include "ft8/history.hpp"

#include "qv/encode.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace qv {

namespace {

// Cycles c-2, c-4 and c-6: the same transmitting period as c.
bool same_parity_earlier(std::int64_t earlier, std::int64_t cycle) {
    const std::int64_t d = cycle - earlier;
    return earlier < cycle && d <= 6 && d % 2 == 0;
}

// What the history keeps: both parities, up to six cycles back.
bool within_six_cycles(std::int64_t earlier, std::int64_t cycle) {
    return earlier < cycle && cycle - earlier <= 6;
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

}  // namespace qv
