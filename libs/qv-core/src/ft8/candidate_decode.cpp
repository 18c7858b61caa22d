#include "ft8/candidate_decode.hpp"

#include "ft8/frame.hpp"
#include "qv/encode.hpp"
#include "qv/ldpc.hpp"
#include "qv/message.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {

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

enum class Route { Bp, Osd, Ap, ApOsd, Repeat };

struct Found {
    Payload77 payload{};
    Route route = Route::Bp;
    float osd_distance = 0.0f;
    bool weak = false;
    // The hypothesis or repeat-match label.
    std::string label;
    // Found on a route whose wrong codewords come out too often for any
    // message but one of two calls (or CQ and a call).
    bool calls_only = false;
};

// Belief propagation takes most of a slot's time, nearly all of it on sets
// that never converge. On the recordings, 15 iterations without a new fewest
// of violated checks cost one marginal decode in 320 and save over a third of
// the time, which pays for decoding more candidates deep. A set that has not
// come within 25 violated checks of a codeword gives up after 6: on the
// recordings every set that converged had come that close by then, and the
// sets that never converge run a third fewer iterations. Posteriors summed for
// ordered statistics keep the plain rule, as every iteration adds to them.
const BpStall kBpStall{15, 25, 6};
const BpStall kBpSummedStall{15};

int parity_errors(const SoftBits& bits) {
    return ldpc_parity_errors(std::span<const float, LDPC_N>(bits));
}

// With `posterior_sum`, every iteration's bit posteriors are added to it.
std::optional<Payload77> belief_propagation(const SoftBits& bits, std::uint64_t iterations,
                                            float* posterior_sum = nullptr) {
    const auto limit = static_cast<int>(std::min<std::uint64_t>(iterations, std::numeric_limits<int>::max()));
    const std::optional<Codeword174> cw =
        ldpc_decode(std::span<const float, LDPC_N>(bits), limit, posterior_sum ? kBpSummedStall : kBpStall,
                    posterior_sum);
    if (!cw || !codeword_crc_ok(*cw)) return std::nullopt;
    return payload_from_codeword(*cw);
}

std::string message_text(const Payload77& payload) {
    CallHashes table;
    if (std::optional<std::string> text = unpack77(payload, table)) return *text;
    return fmt::format("<message type i3={} not supported yet>", (payload[9] >> 3) & 7);
}

// The soft-bit sets of one aligned frame, besides those of its history.
struct FrameSets {
    SoftBits plain{};
    // Enough faded data symbols for the erasure metric.
    bool second_metric = false;
    std::optional<SoftBits> alternative;
    std::optional<CoherentBits> coherent;
    std::array<std::uint8_t, 79> strongest{};
    std::optional<SoftBits> data_scaled;
    // The metric on the spectra with each tone's local background taken out.
    std::optional<SoftBits> whitened;
    // The metric on the spectra with every symbol brought to one noise level.
    std::optional<SoftBits> levelled;
    // The square-law sets of the spectra without the part their tones share,
    // once without its mean and once without its fit along the tones.
    std::optional<SoftBits> unshared;
    std::optional<SoftBits> unshared_along;
    // The coherent set at the signal's local amplitude.
    std::optional<SoftBits> tracked;
    // The plain set with the symbols of a frame sent only in part cleared:
    // for belief propagation and the hypotheses only, as too few bits are
    // left for ordered statistics to be safe.
    std::optional<SoftBits> partial;
};

// The level whitening damps each tone's background to. A station's tone
// held through the frame inflates the Costas estimate (in one recorded slot
// to nineteen times the floor), and whitening down to that level leaves the
// tone almost whole; the median keeps to the floor. Below twice the median
// the mean stands: on noise alone the two differ only by chance.
double whitening_noise(const SymbolSpectra& spectra, const SignalEstimate& estimate) {
    const double median = costas_median_noise(spectra);
    return estimate.noise > 2.0 * median ? median : estimate.noise;
}

// `extra`: the sets beyond those of every candidate as well.
FrameSets frame_sets(const SymbolSpectra& spectra, const SignalEstimate& estimate, const DecodeParams& params,
                     SymbolSpectra& whitened, bool extra) {
    FrameSets sets;
    sets.plain = soft_bits(spectra, estimate.amplitude, estimate.sigma2, params.metric_scale, 0.0);
    sets.second_metric = faded_symbols(spectra, estimate) >= params.alt_metric_min_symbols &&
                         params.alt_metric_weight > 0.0 && estimate.quality >= params.alt_metric_min_quality;
    if (sets.second_metric)
        sets.alternative = soft_bits(spectra, estimate.amplitude, estimate.sigma2, params.metric_scale,
                                     params.alt_metric_weight);
    if (params.coherent >= 2 && estimate.quality >= params.alt_metric_min_quality)
        sets.coherent =
            coherent_soft_bits(spectra, estimate, params.coherent, params.track_drift, params.metric_scale,
                               sets.second_metric ? params.alt_metric_weight : 0.0);
    if (extra && sets.coherent) {
        SymbolSpectra tracked;
        track_amplitude(spectra, estimate, tracked);
        if (std::optional<CoherentBits> bits = coherent_soft_bits(tracked, estimate, params.coherent,
                                                                 params.track_drift, params.metric_scale, 0.0))
            sets.tracked = bits->plain;
    }
    sets.strongest = strongest_tones(spectra);
    // The Costas estimate rests on 21 symbols: a neighbour's tone or a fade
    // on a few of them inflates the noise or hides the signal, and the soft
    // values shrink towards zero, so belief propagation stalls even on an
    // almost error-free frame. The data symbols' strongest tones give a
    // second scale for the same metric.
    if (const std::optional<SignalEstimate> data = estimate_from_data(spectra, sets.strongest))
        sets.data_scaled = soft_bits(spectra, data->amplitude, data->sigma2, params.metric_scale, 0.0);
    // A neighbour's tone or a carrier held in one tone bin through part of
    // the frame outweighs the signal's own tone there, and with a strong
    // signal every soft value sits at the clamp: belief propagation cannot
    // tell those symbols from the clean ones. Taking each tone's local
    // background out damps them.
    if (const std::optional<SymbolSpan> span = partial_frame_span(spectra, estimate.noise)) {
        sets.partial = sets.plain;
        for (std::size_t k = 0; k < 58; ++k) {
            const std::size_t symbol = data_symbol(k);
            if (symbol < span->first || symbol > span->last)
                std::fill_n(sets.partial->begin() + static_cast<std::ptrdiff_t>(3 * k), 3, 0.0f);
        }
    }
    whiten_spectra(spectra, whitening_noise(spectra, estimate), whitened);
    if (const std::optional<SignalEstimate> white = estimate_signal(whitened))
        sets.whitened = soft_bits(whitened, white->amplitude, white->sigma2, params.metric_scale, 0.0);
    if (extra) {
        SymbolSpectra levelled;
        level_spectra(spectra, levelled);
        if (const std::optional<SignalEstimate> level = estimate_signal(levelled))
            sets.levelled = soft_bits(levelled, level->amplitude, level->sigma2, params.metric_scale, 0.0);
    }
    // On noise alone the shared part stands out in about one symbol in 75:
    // in a fifth of them and more, the leakage of power from far off buries
    // the signal's tones there, while elsewhere the sets cost a little
    // sensitivity and time for nothing.
    constexpr std::size_t kSharedPartSymbols = 20;
    if (shared_part_symbols(spectra) >= kSharedPartSymbols) {
        SymbolSpectra unshared;
        remove_shared_part(spectra, false, unshared);
        sets.unshared = square_law_soft_bits(unshared, params.metric_scale);
        remove_shared_part(spectra, true, unshared);
        sets.unshared_along = square_law_soft_bits(unshared, params.metric_scale);
    }
    return sets;
}

// The frame's sets joined with the same-parity history's soft values at this
// place.
struct HistorySets {
    std::vector<const SoftEntry*> picks;
    std::optional<SoftBits> joint_plain, joint_coherent;
};

// Joins the history's soft values to the frame's, and leaves this try's own
// in `soft_entry` for the cycles to come.
HistorySets join_history(const RecentHistory& recent, const FrameSets& sets, const SignalEstimate& estimate,
                         double freq_hz, double dt_s, std::optional<SoftEntry>& soft_entry) {
    HistorySets joined;
    joined.picks = history_picks(recent, freq_hz, dt_s);
    if (!joined.picks.empty()) {
        joined.joint_plain = joint_set(sets.plain, joined.picks, false);
        if (sets.coherent) joined.joint_coherent = joint_set(sets.coherent->plain, joined.picks, true);
    }
    SoftEntry& entry = soft_entry.emplace();
    entry.cycle = recent.cycle;
    entry.freq_hz = freq_hz;
    entry.dt_s = dt_s;
    entry.quality = estimate.quality;
    entry.llr = sets.plain;
    entry.coherent_used = sets.coherent.has_value();
    if (sets.coherent) entry.llr2 = sets.coherent->plain;
    entry.tones = sets.strongest;
    return joined;
}

// Belief propagation over the sets in turn; the first payload found, with
// `from_history` set when a history set gave it. The coherent set's
// posteriors, summed over its iterations, are added to `coherent_posteriors`
// (left zero when propagation did not run on it).
std::optional<Found> first_bp_decode(const FrameSets& sets, const HistorySets& joined,
                                     const DecodeParams& params, bool& from_history,
                                     SoftBits& coherent_posteriors) {
    struct SetTry {
        const SoftBits* bits;
        bool pre_check;
        bool history;
        float* posterior_sum = nullptr;
    };
    const std::array<SetTry, 13> tries = {{
        {&sets.plain, true, false},
        {sets.coherent ? &sets.coherent->plain : nullptr, true, false, coherent_posteriors.data()},
        {joined.joint_coherent ? &*joined.joint_coherent : nullptr, false, true},
        {joined.joint_plain ? &*joined.joint_plain : nullptr, false, true},
        {sets.alternative ? &*sets.alternative : nullptr, false, false},
        {sets.coherent && sets.coherent->erasure ? &*sets.coherent->erasure : nullptr, false, false},
        {sets.data_scaled ? &*sets.data_scaled : nullptr, true, false},
        {sets.whitened ? &*sets.whitened : nullptr, true, false},
        {sets.partial ? &*sets.partial : nullptr, false, false},
        {sets.tracked ? &*sets.tracked : nullptr, true, false},
        {sets.levelled ? &*sets.levelled : nullptr, true, false},
        {sets.unshared ? &*sets.unshared : nullptr, true, false},
        {sets.unshared_along ? &*sets.unshared_along : nullptr, true, false},
    }};
    for (const SetTry& set : tries) {
        if (set.bits == nullptr) continue;
        if (set.pre_check && static_cast<std::uint64_t>(parity_errors(*set.bits)) > params.bp_max_unsatisfied)
            continue;
        if (std::optional<Payload77> payload =
                belief_propagation(*set.bits, params.bp_iterations, set.posterior_sum)) {
            from_history = set.history;
            return Found{*payload, Route::Bp, 0.0f, false, {}};
        }
    }
    return std::nullopt;
}

// The set the deeper stages start from: the fewest unsatisfied parity checks,
// the history sets competing only when belief propagation found nothing
// (`from_history` set when one wins).
struct BestSet {
    const SoftBits* bits;
    int unsatisfied;
};

BestSet best_set(const FrameSets& sets, const HistorySets& joined, bool found, bool& from_history) {
    BestSet best{&sets.plain, parity_errors(sets.plain)};
    const auto prefer = [&](const SoftBits& bits) {
        const int errors = parity_errors(bits);
        if (errors >= best.unsatisfied) return false;
        best = {&bits, errors};
        return true;
    };
    if (sets.coherent) prefer(sets.coherent->plain);
    if (!found) {
        if (joined.joint_coherent && prefer(*joined.joint_coherent)) from_history = true;
        if (joined.joint_plain && prefer(*joined.joint_plain)) from_history = true;
    }
    return best;
}

// The order of ordered statistics and the number of its nearest codewords
// checked against the CRC.
struct OsdDepth {
    int order = 0;
    int checks = 0;
};

OsdDepth osd_depth(const DecodeParams& params) {
    return {static_cast<int>(std::min<std::uint64_t>(params.osd_order, 4)),
            static_cast<int>(std::min<std::uint64_t>(params.osd_crc_checks, 1u << 20))};
}

std::optional<OsdResult> crc_osd(const SoftBits& bits, const OsdDepth& depth) {
    return osd_decode(std::span<const float, LDPC_N>(bits), depth.order, depth.checks,
                      [](const Codeword174& cw) { return codeword_crc_ok(cw); });
}

// Ordered-statistics decoding of the best set, within the settings' limits.
std::optional<Found> osd_decode_best(const SoftBits& best, std::uint64_t u, float sync, bool deep,
                                     bool from_history, const DecodeParams& params) {
    std::uint64_t limit = params.osd_max_unsatisfied;
    float max_distance = params.osd_max_distance;
    if (params.osd_max_unsatisfied_alt > params.osd_max_unsatisfied) {
        limit = params.osd_max_unsatisfied_alt;
        max_distance = std::max(params.osd_max_distance, params.osd_max_distance_alt);
    }
    // History-combined sets have their own agreement test below, and
    // signals they decode may sit below the search-score floor.
    const bool search_score_ok = from_history || sync >= params.osd_min_sync;
    if (!(u <= limit && params.osd_order > 0 && deep && search_score_ok)) return std::nullopt;
    const std::optional<OsdResult> osd = crc_osd(best, osd_depth(params));
    if (!osd || !(osd->distance <= max_distance)) return std::nullopt;
    const bool weak = u > params.osd_max_unsatisfied || osd->distance > params.osd_max_distance;
    return Found{payload_from_codeword(osd->codeword), Route::Osd, osd->distance, weak, {}};
}

// Below this distance of ordered statistics lie the right codewords of
// signals from -24 to -21 dB at their place; the wrong ones that pass the CRC
// there lie at 0.069 and beyond, as do the codewords nearest to noise but
// one in three.
constexpr float kPastLimitOsdMaxDistance = 0.065f;

// Ordered statistics on the coherent set when the best set was another one or
// stood past the limit on violated checks. Near the threshold the coherent
// set carries a third fewer hard errors than the single-symbol one, yet its
// count of violated checks says little: at -21 dB it decodes about as often
// at 39 to 46 violated checks as below them. Past the limit a decode must lie
// close and be a message of calls, besides the tone matches of a plain one.
// `close_below_floor`: a candidate below the search-score floor is tried too,
// under the rules past the limit.
std::optional<Found> coherent_osd_decode(const SoftBits& coherent, const BestSet& tried, float sync,
                                         bool deep, const DecodeParams& params, const OsdDepth& depth,
                                         bool close_below_floor) {
    const auto u = static_cast<std::uint64_t>(parity_errors(coherent));
    const bool below_floor = sync < params.osd_min_sync;
    const bool strict = u > params.osd_max_unsatisfied || below_floor;
    if ((tried.bits == &coherent && !strict) || u > params.bp_max_unsatisfied || params.osd_order == 0 ||
        !deep || (below_floor && !close_below_floor))
        return std::nullopt;
    const std::optional<OsdResult> osd = crc_osd(coherent, depth);
    const float max_distance =
        strict ? std::min(params.osd_max_distance, kPastLimitOsdMaxDistance) : params.osd_max_distance;
    if (!osd || !(osd->distance <= max_distance)) return std::nullopt;
    Found found{payload_from_codeword(osd->codeword), Route::Osd, osd->distance, false, {}};
    found.calls_only = strict;
    return found;
}

// The share of the set's reliability on the bits where `codeword` disagrees
// with its hard decisions, the bits marked in `skip` left out.
float distance_from(const SoftBits& bits, const Codeword174& codeword, const std::array<bool, LDPC_N>& skip) {
    double cost = 0.0, total = 0.0;
    for (std::size_t i = 0; i < LDPC_N; ++i) {
        if (skip[i]) continue;
        const float reliability = std::abs(bits[i]);
        total += reliability;
        if ((bits[i] > 0.0f) != (codeword[i] != 0)) cost += reliability;
    }
    return static_cast<float>(total > 0.0 ? cost / total : 1.0);
}

// A codeword of ordered statistics lying at `distance`, under the rules past
// the limit on violated checks.
std::optional<Found> past_limit_found(const Codeword174& codeword, float distance, const DecodeParams& params) {
    if (!(distance <= std::min(params.osd_max_distance, kPastLimitOsdMaxDistance))) return std::nullopt;
    Found found{payload_from_codeword(codeword), Route::Osd, distance, false, {}};
    found.calls_only = true;
    return found;
}

// Ordered statistics on the posteriors belief propagation summed over its
// iterations on the coherent set. Near the threshold the coherent set holds
// three to eleven wrong bits among its 91 most reliable, past the reach of
// order two, though its codeword lies close; propagation, even when it fails
// to converge, moves most of them out of that basis. The codeword is judged
// on the coherent set itself, under the rules past the limit on violated
// checks: the search is a second one on the same frame.
std::optional<Found> posterior_osd_decode(const SoftBits& coherent, const SoftBits& posterior_sum, float sync,
                                          bool deep, const DecodeParams& params) {
    const bool ran =
        std::any_of(posterior_sum.begin(), posterior_sum.end(), [](float v) { return v != 0.0f; });
    if (!ran || params.osd_order == 0 || !deep || sync < params.osd_min_sync) return std::nullopt;
    const std::optional<OsdResult> osd = crc_osd(posterior_sum, osd_depth(params));
    if (!osd) return std::nullopt;
    return past_limit_found(osd->codeword, distance_from(coherent, osd->codeword, {}), params);
}

// Ordered statistics on the square-law set of the frame as received, whose
// noise is each symbol's and each tone's own. Where the noise swings from
// symbol to symbol and a neighbour's tone takes some of the frame's, the
// plain set, with one noise for all, ranks their bits among its most
// reliable, and its nearest codewords miss the right one (in one recorded
// slot it came fifth to fourteenth; on this set third and nearer). Its
// reliabilities are on a scale of their own, so a decode keeps to the rules
// past the limit on violated checks, and the set to that limit. Like a
// forced search's, it keeps to the everyday exchanges: on a faded frame at
// -20 dB it found "U59IW/P O24HVR/P R IM99" at 0.038, within those rules.
std::optional<Found> square_law_osd_decode(const SymbolSpectra& spectra, float sync, bool deep,
                                           const DecodeParams& params) {
    if (params.osd_order == 0 || !deep || sync < params.osd_min_sync) return std::nullopt;
    const SoftBits bits = square_law_soft_bits(spectra, params.metric_scale);
    if (static_cast<std::uint64_t>(parity_errors(bits)) > params.osd_max_unsatisfied) return std::nullopt;
    const std::optional<OsdResult> osd = crc_osd(bits, osd_depth(params));
    if (!osd) return std::nullopt;
    std::optional<Found> found = past_limit_found(osd->codeword, osd->distance, params);
    if (found && !is_everyday_exchange(found->payload)) return std::nullopt;
    return found;
}

// The set with the hypothesis's known bits made certain.
SoftBits forced_bits(const ApHypothesis& hypothesis, const SoftBits& bits) {
    SoftBits forced = bits;
    for (const auto& [position, value] : hypothesis.known_bits)
        forced[position] = value ? kSoftClamp : -kSoftClamp;
    return forced;
}

// Belief propagation of the best set with the known bits of the best-ranked
// hypotheses forced, one hypothesis after the other.
std::optional<Found> forced_decode(const ApHypothesis& hypothesis, const SoftBits& bits,
                                   const DecodeParams& params) {
    if (std::optional<Payload77> payload =
            belief_propagation(forced_bits(hypothesis, bits), params.ap_bp_iterations))
        return Found{*payload, Route::Ap, 0.0f, false, hypothesis.label};
    return std::nullopt;
}

// Ordered statistics with a hypothesis's bits forced: with a call's 32 bits
// known, the search spans the 59 others and reaches about a decibel deeper
// than belief propagation under the same hypothesis. On noise its nearest
// codewords lie at 0.07 to 0.12 of the free bits' reliability, mostly from
// candidates scoring under 2.3; those of signals near -24 dB lie at 0.06 to
// 0.10. Below that score a codeword must lie as close as past the limit on
// violated checks.
constexpr float kForcedOsdMaxDistance = 0.10f;
constexpr float kForcedOsdMinSync = 2.3f;
constexpr std::size_t kForcedOsdRanked = 2;

std::optional<Found> forced_osd_decode(const ApHypothesis& hypothesis, const SoftBits& bits, float max_distance,
                                       const DecodeParams& params) {
    const SoftBits forced = forced_bits(hypothesis, bits);
    std::array<bool, LDPC_N> known{};
    for (const auto& bit : hypothesis.known_bits) known[bit.first] = true;
    const OsdDepth depth = osd_depth(params);
    const std::optional<OsdResult> osd = osd_decode(
        std::span<const float, LDPC_N>(forced), depth.order, depth.checks, [&](const Codeword174& codeword) {
            return codeword_crc_ok(codeword) &&
                   std::all_of(hypothesis.known_bits.begin(), hypothesis.known_bits.end(),
                               [&](const std::pair<std::uint8_t, std::uint8_t>& bit) {
                                   return codeword[bit.first] == bit.second;
                               });
        });
    if (!osd) return std::nullopt;
    // Measured on the free bits alone: the forced ones agree by construction.
    const float distance = distance_from(bits, osd->codeword, known);
    if (!(distance <= max_distance)) return std::nullopt;
    return Found{payload_from_codeword(osd->codeword), Route::ApOsd, distance, false, hypothesis.label};
}

// Belief propagation under the best-ranked hypotheses (unless `osd_only`),
// then ordered statistics under the first few of them and the general ones.
std::optional<Found> hypothesis_decode(const std::vector<ApHypothesis>& hypotheses, const SoftBits& best,
                                       float sync, bool osd_only, const DecodeParams& params,
                                       ApRankScratch& rank_scratch) {
    const std::span<const std::size_t> ranked = rank_ap_hypotheses(
        hypotheses, std::span<const float, LDPC_N>(best), params.ap_top, params.ap_min_score, rank_scratch);
    if (!osd_only)
        for (const std::size_t h : ranked)
            if (std::optional<Found> found = forced_decode(hypotheses[h], best, params)) return found;
    if (params.osd_order == 0) return std::nullopt;
    const float max_distance = sync >= kForcedOsdMinSync ? kForcedOsdMaxDistance : kPastLimitOsdMaxDistance;
    const std::span<const std::size_t> first = ranked.first(std::min(ranked.size(), kForcedOsdRanked));
    for (const std::size_t h : first)
        if (std::optional<Found> found = forced_osd_decode(hypotheses[h], best, max_distance, params)) return found;
    for (std::size_t h = 0; h < hypotheses.size() && hypotheses[h].general; ++h) {
        if (std::find(first.begin(), first.end(), h) != first.end()) continue;
        if (std::optional<Found> found = forced_osd_decode(hypotheses[h], best, max_distance, params)) return found;
    }
    return std::nullopt;
}

// Near the threshold the coherent set still holds an eighth of its bits wrong,
// yet its tones, with the Costas array's, carry the signal's phase through
// the frame: the set judged against them (the guided set) gathers the whole
// frame coherently. A start off by tens of samples turns each tone's phase
// by its own amount and scatters that sum, so the second pass, guided by
// the first, is measured from the start and at the frequency the first
// pass's tones line up best at: near -23 dB the alignment often leaves a
// frame a hertz off, past the guided set's own phase search, and the
// spectra measured there hold less of the tones' power. Ordered statistics
// take the last pass under the coherent set's rules, a step deeper than on
// the other sets: near -23 dB order three finds the codeword in a third more
// frames.
constexpr int kGuidedOsdOrder = 3;
constexpr int kGuidedOsdChecks = 10;

// The guide of the next guided pass: the bit posteriors belief propagation
// gathered on this one, brought to this pass's mean confidence, as their sum
// grows with the iterations. Where propagation never ran the sum is zero and
// this pass guides.
SoftBits posterior_guide(const SoftBits& posterior_sum, const SoftBits& first) {
    double sum_abs = 0.0, first_abs = 0.0;
    for (std::size_t i = 0; i < LDPC_N; ++i) {
        sum_abs += std::abs(posterior_sum[i]);
        first_abs += std::abs(first[i]);
    }
    if (!(sum_abs > 0.0)) return first;
    const auto scale = static_cast<float>(first_abs / sum_abs);
    SoftBits guide;
    for (std::size_t i = 0; i < LDPC_N; ++i) guide[i] = posterior_sum[i] * scale;
    return guide;
}

std::optional<Found> guided_decode(std::span<const float> buffer, std::int64_t start, double freq_hz,
                                   CandidateScratch& scratch, const RotationTable& rotation,
                                   const SymbolSpectra& spectra, const SignalEstimate& estimate,
                                   const SoftBits& coherent, const BestSet& tried, float sync, bool deep,
                                   const std::vector<ApHypothesis>* hypotheses, const DecodeParams& params) {
    const auto belief = [&](const SoftBits& bits, float* posterior_sum) -> std::optional<Found> {
        if (static_cast<std::uint64_t>(parity_errors(bits)) > params.bp_max_unsatisfied) return std::nullopt;
        if (std::optional<Payload77> payload = belief_propagation(bits, params.bp_iterations, posterior_sum))
            return Found{*payload, Route::Bp, 0.0f, false, {}};
        return std::nullopt;
    };
    const SoftBits first = guided_soft_bits(spectra, estimate, freq_hz, coherent, params.metric_scale);
    SoftBits posterior_sum{};
    if (std::optional<Found> found = belief(first, posterior_sum.data())) return found;
    const SoftBits guide = posterior_guide(posterior_sum, first);
    SoftBits second;
    const GuidedAlignment alignment = guided_alignment(spectra, freq_hz, guide);
    const double refined_hz = freq_hz + alignment.offset_hz;
    SymbolSpectra shifted;
    symbol_spectra(buffer, start + alignment.shift, scratch.refs(refined_hz, rotation), shifted);
    const std::optional<SignalEstimate> shifted_estimate = estimate_signal(shifted);
    if (shifted_estimate)
        second = guided_soft_bits(shifted, *shifted_estimate, refined_hz, guide, params.metric_scale);
    else
        second = guided_soft_bits(spectra, estimate, freq_hz, guide, params.metric_scale);
    SoftBits second_sum{};
    if (std::optional<Found> found = belief(second, second_sum.data())) return found;
    // A third pass only when the second came closer to a codeword than the
    // first: on noise and on frames beyond reach it seldom does.
    SoftBits last = second;
    if (shifted_estimate && parity_errors(second) < parity_errors(first)) {
        last = guided_soft_bits(shifted, *shifted_estimate, refined_hz, posterior_guide(second_sum, second),
                                params.metric_scale);
        if (std::optional<Found> found = belief(last, nullptr)) return found;
        if (parity_errors(last) > parity_errors(second)) last = second;
    }
    const OsdDepth depth = osd_depth(params);
    std::optional<Found> found = coherent_osd_decode(
        last, tried, sync, deep, params,
        {std::max(depth.order, kGuidedOsdOrder), std::max(depth.checks, kGuidedOsdChecks)}, true);
    // Ordered statistics under the hypotheses gain most on this set: on a
    // lone CQ near -24 dB they decode what the best set under them does not.
    // Belief propagation under them added nothing here but time.
    if (!found && hypotheses != nullptr)
        found = hypothesis_decode(*hypotheses, last, sync, true, params, scratch.ap_rank);
    return found;
}

// The hypotheses on the set of a frame sent only in part. Those whose known
// bits all fall among the cleared ones cannot be ranked by the soft values:
// the first of them in list order (the general ones, "CQ ?" first) are
// tried after the ranked ones, up to ap_top in all.
std::optional<Found> partial_hypothesis_decode(const std::vector<ApHypothesis>& hypotheses,
                                               const SoftBits& partial, const DecodeParams& params,
                                               ApRankScratch& rank_scratch) {
    const std::span<const std::size_t> ranked =
        rank_ap_hypotheses(hypotheses, std::span<const float, LDPC_N>(partial), params.ap_top,
                           params.ap_min_score, rank_scratch);
    std::uint64_t tried = 0;
    for (const std::size_t h : ranked) {
        ++tried;
        if (std::optional<Found> found = forced_decode(hypotheses[h], partial, params)) return found;
    }
    for (const ApHypothesis& hypothesis : hypotheses) {
        if (tried >= params.ap_top) break;
        const bool unseen = !hypothesis.known_bits.empty() &&
                            std::all_of(hypothesis.known_bits.begin(), hypothesis.known_bits.end(),
                                        [&](const std::pair<std::uint8_t, std::uint8_t>& bit) {
                                            return partial[bit.first] == 0.0f;
                                        });
        if (!unseen) continue;
        ++tried;
        if (std::optional<Found> found = forced_decode(hypothesis, partial, params)) return found;
    }
    return std::nullopt;
}

// The decoded tones against the received ones.
struct ToneFit {
    // Mean power of the decoded tones, and of the other tones per tone.
    double s_dec = 0.0;
    double n_dec = 0.0;
    // Symbols whose strongest tone is the decoded one.
    std::uint64_t matches = 0;
};

ToneFit fit_tones(const SymbolSpectra& spectra, const Ft8Tones& tones,
                  const std::array<std::uint8_t, 79>& strongest) {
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
    return {s_sum / 79.0, n_sum / 79.0, matches};
}

// The wrong codewords of a forced search that match the tones best come, on
// noise, with 35 to 38 matches; those of signals near -24 dB with 31 to 54.
constexpr std::uint64_t kForcedOsdMinMatches = 36;

// Whether the received tones bear out what the route found: riskier routes
// must be borne out by them. A repeat match has no CRC of its own behind it,
// and a false one could be answered and logged automatically: it needs the
// tone matches of a plain decode.
bool borne_out(const Found& found, bool from_history, const std::vector<const SoftEntry*>& picks,
               const Ft8Tones& tones, std::uint64_t matches, const std::string& text,
               const Payload77& payload, const DecodeParams& params) {
    bool final_test = true;
    if (found.route == Route::Repeat) {
        if (matches < params.min_tone_matches) return false;
        final_test = false;
    } else if (found.route == Route::Bp && !from_history) {
        final_test = false;
    } else if (from_history) {
        std::uint64_t agreement = 0;  // H: the picks' strongest tones that equal the decoded ones
        for (const SoftEntry* p : picks)
            for (std::size_t s = 0; s < kFt8Symbols; ++s) agreement += p->tones[s] == tones[s];
        if (matches < 22 || matches + agreement < 21 * picks.size() + params.min_tone_matches) return false;
    } else if (found.route == Route::Osd) {
        if (found.calls_only && !is_two_call_message(text)) return false;
        const bool enough = found.weak ? matches >= params.weak_osd_min_matches && is_two_call_message(text)
                                       : matches >= params.min_tone_matches;
        if (!enough) return false;
    } else if (found.route == Route::ApOsd) {
        // The contest and rover forms are three in four of the codewords a
        // forced search finds on noise, and seldom real traffic.
        if (matches < kForcedOsdMinMatches || !is_everyday_exchange(payload)) return false;
    } else if (matches < params.ap_min_matches) {
        return false;
    }
    if (final_test) {
        CallHashes fresh;
        if (!unpack77(payload, fresh)) return false;
        if (!params.contest_types && is_contest_payload(payload)) return false;
    }
    return true;
}

// Ordered statistics on the sets beyond the best one find a faded frame's
// codeword deeper, and its wrong ones too: in a 0.1 Hz fading sweep of 2,700
// slots every such decode of a message no one sent ("LP2ERB SR3QGQ/R IF13",
// "PV8EJD/P WU4ZVH/P ND17") was a standard message with a /R or /P suffix or
// "R" before a grid, forms that are seldom real traffic yet make up seven in
// eight of the standard codewords with a grid. Those sets keep to the
// everyday exchange.
bool is_unusual_standard_form(const Payload77& payload) {
    const unsigned i3 = (payload[9] >> 3) & 7;
    return (i3 == 1 || i3 == 2) && !is_everyday_exchange(payload);
}

// A frame whose data begins before the slot's audio (a clock more than 1.6 s
// fast) holds bits that nothing was heard for: ordered statistics
// set them freely, so the CRC alone guards them, and on noise such frames
// give codewords that pass every other test ("BX1BAY 1F1ZXU R KA32" at 0.047,
// seven and a half of its data symbols unheard). Belief propagation and the
// hypotheses still decode them.
bool data_before_audio(std::int64_t start) {
    constexpr auto kFirstDataSymbol = static_cast<std::int64_t>(7 * kFt8SymbolSamples);
    return start + kFirstDataSymbol < static_cast<std::int64_t>(kFt8SlotOffset);
}

}  // namespace

std::int32_t snr_from(double s_dec, double n_dec) {
    return snr_from(s_dec, n_dec, n_dec);
}

std::int32_t snr_from(double s_dec, double beneath, double n_ref) {
    const double ratio = std::max(s_dec - beneath, 0.001 * n_ref) * 2.4 / (n_ref * 0.5 * 1920.0);
    const double db = 10.0 * std::log10(ratio);
    if (std::isnan(db)) return -50;
    return static_cast<std::int32_t>(std::clamp(std::round(db), -50.0, 50.0));
}

namespace {

// `extra`: the sets and the ordered statistics beyond those of every
// candidate, for the candidates that lead the search.
std::optional<DecodedCandidate> demod_decode_sets(const PassContext& ctx, std::int64_t start, double freq_hz,
                                                  float sync, bool deep, CandidateScratch& scratch,
                                                  std::optional<SoftEntry>& soft_entry, bool extra) {
    const DecodeParams& params = ctx.params;
    const SymbolSpectra& spectra = scratch.frame_spectra(ctx.buffer, start, freq_hz, ctx.rotation);
    const std::optional<SignalEstimate> estimate = estimate_signal(spectra);
    if (!estimate) return std::nullopt;
    const FrameSets sets = frame_sets(spectra, *estimate, params, scratch.whitened, extra);
    const double dt_s = dt_of_start(start);
    HistorySets joined;
    if (ctx.recent != nullptr) joined = join_history(*ctx.recent, sets, *estimate, freq_hz, dt_s, soft_entry);

    bool from_history = false;
    bool osd_on_best = false;
    SoftBits coherent_posteriors{};
    std::optional<Found> found = first_bp_decode(sets, joined, params, from_history, coherent_posteriors);
    const BestSet best = best_set(sets, joined, found.has_value(), from_history);
    const auto u = static_cast<std::uint64_t>(best.unsatisfied);
    const bool go_deeper = sets.second_metric || u <= params.bp_max_unsatisfied || from_history;
    if (!found && go_deeper) {
        // The whitened set is the better start for ordered statistics when
        // it violates fewer checks; the hypotheses keep to the best set, as
        // on a weak signal alone whitening only blurs it.
        BestSet osd_start = best;
        if (sets.whitened && !from_history) {
            const int errors = parity_errors(*sets.whitened);
            if (errors < best.unsatisfied) osd_start = {&*sets.whitened, errors};
        }
        if (sets.levelled && !from_history) {
            const int errors = parity_errors(*sets.levelled);
            if (errors < osd_start.unsatisfied) osd_start = {&*sets.levelled, errors};
        }
        found = osd_decode_best(*osd_start.bits, static_cast<std::uint64_t>(osd_start.unsatisfied), sync,
                                deep, from_history, params);
        osd_on_best = found && osd_start.bits == best.bits;
        if (!found && extra && sets.coherent && !from_history)
            found =
                coherent_osd_decode(sets.coherent->plain, osd_start, sync, deep, params, osd_depth(params), false);
        // Every deep candidate, not only the leading ones: weak signals
        // ranked far down a busy slot's list decode here too, and the
        // propagation it searches has run already.
        if (!found && sets.coherent && !from_history)
            found = posterior_osd_decode(sets.coherent->plain, coherent_posteriors, sync, deep, params);
        if (!found && sets.tracked && !from_history)
            found = coherent_osd_decode(*sets.tracked, osd_start, sync, deep, params, osd_depth(params), false);
        if (!found && !from_history) found = square_law_osd_decode(spectra, sync, deep, params);
    }
    if (!found && extra && deep && sets.coherent && !from_history)
        found = guided_decode(ctx.buffer, start, freq_hz, scratch, ctx.rotation, spectra, *estimate,
                              sets.coherent->plain, best, sync, deep, ctx.hypotheses, params);
    // Where the tones' shared part buries the signal's, the hypotheses are
    // tested against the frame's set without it.
    const SoftBits& hypothesis_bits = sets.unshared && !from_history ? *sets.unshared : *best.bits;
    if (!found && go_deeper && ctx.hypotheses != nullptr)
        found = hypothesis_decode(*ctx.hypotheses, hypothesis_bits, sync, false, params, scratch.ap_rank);
    if (!found && sets.partial && ctx.hypotheses != nullptr)
        found = partial_hypothesis_decode(*ctx.hypotheses, *sets.partial, params, scratch.ap_rank);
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
    // A nonstandard call is 58 bits of nearly free text: a codeword that
    // ordered statistics find on noise passes its few rules often, so it must
    // also lie as close as a right one does at the threshold.
    if (i3 == 4 && found->route == Route::Osd &&
        (!is_call_shaped_text(text) || found->osd_distance > kPastLimitOsdMaxDistance))
        return std::nullopt;
    if (found->route == Route::Osd && data_before_audio(start)) return std::nullopt;
    if (found->route == Route::Osd && !osd_on_best && is_unusual_standard_form(payload)) return std::nullopt;
    const Ft8Tones tones = encode_ft8(payload);
    const ToneFit fit = fit_tones(spectra, tones, sets.strongest);
    if (!borne_out(*found, from_history, joined.picks, tones, fit.matches, text, payload, params))
        return std::nullopt;

    DecodedCandidate out;
    DecodeResult& r = out.result;
    r.message = text;
    if (found->route == Route::Ap || found->route == Route::ApOsd || found->route == Route::Repeat)
        r.ap = found->label;
    r.osd = found->route == Route::Osd || found->route == Route::ApOsd;
    r.osd_distance = r.osd ? found->osd_distance : 0.0f;
    r.freq_hz = freq_hz;
    r.dt_s = dt_s;
    r.unsatisfied_checks = u;
    r.matches = fit.matches;
    r.snr_db = snr_from(fit.s_dec, fit.n_dec);
    r.sync = sync;
    r.payload = payload;
    out.start_sample = start;
    out.freq_hz = freq_hz;
    std::copy(tones.begin(), tones.end(), out.tones.begin());
    out.tone_power = fit.s_dec;
    out.other_tone_power = fit.n_dec;
    return out;
}

}  // namespace

std::optional<DecodedCandidate> demod_decode(const PassContext& ctx, std::int64_t start, double freq_hz,
                                             float sync, bool deep, CandidateScratch& scratch,
                                             std::optional<SoftEntry>& soft_entry) {
    return demod_decode_sets(ctx, start, freq_hz, sync, deep, scratch, soft_entry, true);
}

// ---------------------------------------------------------------------------
// Candidate alignment

namespace {

struct AlignTrial {
    double score = 0.0;
    std::int64_t start = 0;
    double freq_hz = 0.0;
};

// The search score from which a candidate that fails may be a strong pair
// within 2 Hz: a +20 dB pair scores near 50, a -10 dB signal alone 16 to
// 30, noise under 3.
constexpr float kStrongPairMinScore = 10.0f;

// Whether a second station's tones share the frame: in half its data
// symbols or more, the second strongest tone stands ten times over the
// noise and within a tenth of the strongest. A lone station's second tone
// is noise.
bool holds_two_stations(const SymbolSpectra& spectra) {
    const double noise = costas_median_noise(spectra);
    std::size_t shared = 0;
    for (std::size_t k = 0; k < 58; ++k) {
        const std::size_t s = data_symbol(k);
        double first = 0.0, second = 0.0;
        for (std::size_t t = 0; t < 8; ++t) {
            const double p = spectra.power(s, t);
            if (p > first)
                second = first, first = p;
            else if (p > second)
                second = p;
        }
        shared += second >= 10.0 * noise && second >= 0.1 * first;
    }
    return shared >= 29;
}

// Highest first; NaN scores sort as lowest.
bool trial_before(const AlignTrial& a, const AlignTrial& b) {
    const bool a_nan = std::isnan(a.score), b_nan = std::isnan(b.score);
    if (a_nan || b_nan) return !a_nan && b_nan;
    return a.score > b.score;
}

// The 49 grid trials in creation order: frequency offset outer, start inner.
using AlignGrid = std::array<AlignTrial, 49>;

AlignGrid trials_grid(const std::array<AlignTrial, 57>& trials) {
    AlignGrid grid;
    std::copy(trials.begin(), trials.begin() + 49, grid.begin());
    return grid;
}

// When the grid's best trial lies on its border, the grid's strongest Costas
// power belongs to something beside the candidate: up to two more trials,
// the grid's local maxima (no neighbour in the grid scores higher), best
// first, each more than one grid step away from every trial tried so far and
// from each other. Otherwise none.
std::vector<AlignTrial> other_grid_peaks(const AlignGrid& grid, const std::array<AlignTrial, 57>& trials,
                                         std::size_t tried) {
    constexpr std::size_t kMorePeaks = 2;
    const auto best =
        static_cast<std::size_t>(std::min_element(grid.begin(), grid.end(), trial_before) - grid.begin());
    const std::size_t best_c = best / 7, best_d = best % 7;
    if (best_c != 0 && best_c != 6 && best_d != 0 && best_d != 6) return {};
    std::vector<AlignTrial> peaks;
    for (int c = 0; c < 7; ++c)
        for (int d = 0; d < 7; ++d) {
            const AlignTrial& t = grid[static_cast<std::size_t>(7 * c + d)];
            bool peak = !std::isnan(t.score);
            for (int dc = -1; dc <= 1 && peak; ++dc)
                for (int dd = -1; dd <= 1 && peak; ++dd) {
                    const int nc = c + dc, nd = d + dd;
                    if ((dc == 0 && dd == 0) || nc < 0 || nc > 6 || nd < 0 || nd > 6) continue;
                    peak = !(grid[static_cast<std::size_t>(7 * nc + nd)].score > t.score);
                }
            if (peak) peaks.push_back(t);
        }
    std::stable_sort(peaks.begin(), peaks.end(), trial_before);
    std::vector<AlignTrial> chosen;
    const auto near = [](const AlignTrial& a, const AlignTrial& b) {
        return std::abs(a.freq_hz - b.freq_hz) < 1.0 && std::abs(a.start - b.start) <= 80;
    };
    for (const AlignTrial& p : peaks) {
        if (chosen.size() == kMorePeaks) break;
        const bool taken =
            std::any_of(trials.begin(), trials.begin() + static_cast<std::ptrdiff_t>(tried),
                        [&](const AlignTrial& t) { return near(t, p); }) ||
            std::any_of(chosen.begin(), chosen.end(), [&](const AlignTrial& t) { return near(t, p); });
        if (!taken) chosen.push_back(p);
    }
    return chosen;
}

}  // namespace

double full_alignment_score(std::span<const float> buffer, std::int64_t start, const ToneRefs& refs,
                            SymbolSpectra& spectra) {
    frame_correlations(buffer, start, refs, spectra.z);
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

std::optional<DecodedCandidate> decode_candidate(const PassContext& ctx, const SyncCandidate& candidate,
                                                 std::uint64_t rank, bool deep, bool beside_subtracted,
                                                 CandidateScratch& scratch) {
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
        const std::int64_t first = start0 - 3 * static_cast<std::int64_t>(kGridStep);
        std::array<double, 7> scores;
        costas_grid_scores(ctx.buffer, first, scores.size(), scratch.refs(f, ctx.rotation), scores.data());
        for (std::size_t i = 0; i < 7; ++i)
            trials[count++] = {scores[i], first + static_cast<std::int64_t>(kGridStep * i), f};
    }
    const AlignGrid grid = trials_grid(trials);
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
                trials[i].score = full_alignment_score(ctx.buffer, trials[i].start,
                                                       scratch.refs(trials[i].freq_hz, ctx.rotation),
                                                       scratch.spectra_to_keep(trials[i].start, trials[i].freq_hz));
            }
            std::stable_sort(trials.begin(), trials.begin() + u, trial_before);
        }
    }

    // A weak signal alone in its slot ranks among the first 20 candidates 97
    // times in 100 near the threshold; further down a busy slot's list, the
    // candidates that fail are nearly all noise and the remains of decoded
    // signals, and the extra sets would cost a sixth more time.
    const bool extra = rank < kExtraRanks || beside_subtracted;
    const auto try_at = [&](const AlignTrial& trial) -> std::optional<DecodedCandidate> {
        if (ctx.is_abandoned()) return std::nullopt;
        std::optional<SoftEntry> soft_entry;
        std::optional<DecodedCandidate> decoded = demod_decode_sets(
            ctx, trial.start, trial.freq_hz, candidate.score, deep, scratch, soft_entry, extra);
        if (!decoded && ctx.new_entries != nullptr && soft_entry) ctx.new_entries->push_back(*soft_entry);
        return decoded;
    };
    const double threshold = trials[0].score * params.align_keep_ratio;
    const std::size_t tries = static_cast<std::size_t>(std::min<std::uint64_t>(budget, count));
    std::size_t tried = 0;
    for (; tried < tries; ++tried) {
        if (tried > 0 && params.align_full >= budget && threshold > trials[tried].score) break;
        if (std::optional<DecodedCandidate> decoded = try_at(trials[tried])) return decoded;
    }
    if (!deep || budget < 2) return std::nullopt;
    // A stronger neighbour a little off in time or frequency lends its Costas
    // tones to the trials on its side of the grid, and every try above may
    // have gone to them. The grid's other peaks are then tried as well.
    for (const AlignTrial& peak : other_grid_peaks(grid, trials, tried)) {
        if (std::optional<DecodedCandidate> decoded = try_at(peak)) return decoded;
    }
    // Two strong stations within 2 Hz of each other at the same time share
    // their Costas tones, so every trial above sits between the two. Where
    // each comes through its own fading path, the other takes its tones in
    // a symbol in five, and a frame measured between them holds neither;
    // measured a hertz or two to one side, the coherent sets gather the
    // station there and leave the other's turning phase out. Noise and weak
    // signals never score this high.
    if (candidate.score < kStrongPairMinScore ||
        !holds_two_stations(
            scratch.frame_spectra(ctx.buffer, trials[0].start, trials[0].freq_hz, ctx.rotation)))
        return std::nullopt;
    for (const double df : {-1.0, 1.0, -2.0, 2.0}) {
        if (std::optional<DecodedCandidate> decoded = try_at({0.0, trials[0].start, trials[0].freq_hz + df}))
            return decoded;
    }
    return std::nullopt;
}

}  // namespace qv
