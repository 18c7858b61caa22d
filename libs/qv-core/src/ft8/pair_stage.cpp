// The pair stage: the slot's overlapping neighbours, each decoded once the
// other is subtracted from a copy of the buffer.
#include "ft8/slot_decoder.hpp"

#include "ft8/frame.hpp"
#include "qv/subtract.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace qv {

namespace {

// Turns the entry's time offset into a sample index in buffer_: dt_s = 0 is half a second past the
// slot's offset, 6000 samples at 12 kHz.
std::int64_t entry_start(const SoftEntry& e) {
    const double s = static_cast<double>(kFt8SlotOffset) + (e.dt_s + 0.5) * kSampleRate;
    // NaN passes through std::clamp unchanged, and casting it to an integer is undefined; the
    // clamp below keeps huge offsets within int64 range for the same reason.
    if (std::isnan(s)) return static_cast<std::int64_t>(kFt8SlotOffset);
    return static_cast<std::int64_t>(std::clamp(s, -9.0e18, 9.0e18));
}

// The 21 sync symbols are known in advance, so they replace whatever an entry or a measurement put
// there.
void write_costas(std::array<std::uint8_t, 79>& tones) {
    for (std::size_t block : kFt8CostasBlocks)
        for (std::size_t k = 0; k < 7; ++k) tones[block + k] = kFt8Costas[k];
}

}  // namespace

// The member keeps a pointer to `e`, so the entry must outlive it.
SlotDecoder::PairMember SlotDecoder::pair_member(const SoftEntry& e) const {
    PairMember m{&e, entry_start(e), e.tones};
    write_costas(m.tones);
    return m;
}

std::vector<SoftEntry> SlotDecoder::pair_list() {
    std::vector<SoftEntry> entries;
    {
        // Only the copy is made under the lock; the sorting out below works on private data.
        std::lock_guard lock(recent_->new_entries_mutex);
        entries = recent_->new_entries;
    }
    std::vector<SoftEntry> kept = distinct_by_quality(std::move(entries));
    if (kept.size() > params_.pair_entries) kept.resize(static_cast<std::size_t>(params_.pair_entries));
    return kept;
}

// Overwrites scratch_->spectra. A symbol whose powers are all NaN keeps its previous tone, as NaN
// never exceeds `best`.
void SlotDecoder::reestimate_tones(std::span<const float> buffer, PairMember& member) {
    const ToneRefs& refs = scratch_->refs(member.entry->freq_hz, rotation_);
    symbol_spectra(buffer, member.start, refs, scratch_->spectra);
    for (std::size_t s = 0; s < kFt8Symbols; ++s) {
        double best = -1.0;
        for (std::size_t t = 0; t < 8; ++t) {
            const double p = scratch_->spectra.power(s, t);
            if (p > best) {  // the lower tone on equal values
                best = p;
                member.tones[s] = static_cast<std::uint8_t>(t);
            }
        }
    }
    write_costas(member.tones);
}

std::optional<DecodedCandidate> SlotDecoder::decode_member(std::span<const float> buffer,
                                                           const PairMember& member) {
    scratch_->forget_refs();
    std::optional<SoftEntry> unused;
    // Unlike context(), this passes no history, and the soft entry of a failed attempt is dropped.
    const PassContext ctx{buffer, params_, rotation_, pass_hypotheses(), nullptr};
    return demod_decode(ctx, member.start, member.entry->freq_hz, static_cast<float>(member.entry->quality),
                        true, *scratch_, unused);
}

// The sides take turns: a failed target has its tones measured with the other signal removed, and
// the next turn subtracts it with those tones. Iteration 0 thus removes member 1 by its entry's
// tones, then member 0 by its new ones.
std::optional<std::pair<int, std::uint64_t>> SlotDecoder::decode_pair(std::array<PairMember, 2>& members) {
    const std::uint64_t iterations = std::max<std::uint64_t>(params_.pair_iterations, 1);
    std::vector<float> copy(buffer_.size());
    for (std::uint64_t iteration = 0; iteration < iterations; ++iteration)
        for (int side = 0; side < 2; ++side) {
            PairMember& target = members[static_cast<std::size_t>(side)];
            const PairMember& interferer = members[static_cast<std::size_t>(1 - side)];
            // Each turn starts from the untouched buffer_, so trial subtractions never add up.
            std::copy(buffer_.begin(), buffer_.end(), copy.begin());
            const SignalFit fit =
                subtract_ft8(copy, interferer.start, interferer.entry->freq_hz, interferer.tones, split_);
            apply_ft8_subtraction(copy, fit, split_);
            // A payload accepted earlier counts as a failure here; a new one is also subtracted
            // from buffer_ itself.
            if (const std::optional<DecodedCandidate> d = decode_member(copy, target); d && accept_decode(*d))
                return std::pair{side, iteration};
            if (callback_error_) return std::nullopt;
            reestimate_tones(copy, target);
        }
    return std::nullopt;
}

void SlotDecoder::run_pair_stage() {
    // Each pass cleared its hypotheses, so the stage builds its own, once for all pairs.
    if (params_.ap)
        hypotheses_ = build_ap_hypotheses(hashes_, params_.my_call, params_.ap_calls, params_.ap_pairs);
    const std::vector<SoftEntry> list = pair_list();
    std::vector<bool> used(list.size(), false);
    for (std::size_t a = 0; a < list.size(); ++a)
        for (std::size_t b = a + 1; b < list.size() && !callback_error_; ++b) {
            if (used[a] || used[b]) continue;
            // Written as negated comparisons so that a NaN frequency or offset skips the pair.
            // 1000 and 1055 Hz still qualify, 1056 Hz does not.
            if (!(std::abs(list[a].freq_hz - list[b].freq_hz) <= 55.0) ||
                !(std::abs(list[a].dt_s - list[b].dt_s) <= 1.0))
                continue;
            // Built afresh for each pair, so tones measured in a failed pairing do not carry over.
            std::array<PairMember, 2> members = {pair_member(list[a]), pair_member(list[b])};
            const std::optional<std::pair<int, std::uint64_t>> outcome = decode_pair(members);
            if (context_.diagnostics.pair_stage) {
                const std::string result =
                    outcome ? fmt::format("Some(({}, {}))", outcome->first, outcome->second)
                            : std::string("None");
                write_line(context_.log, fmt::format("JOINT pair {:.1f}/{:.1f} Hz -> {}", list[a].freq_hz,
                                                     list[b].freq_hz, result));
            }
            if (!outcome) continue;
            const std::size_t target = outcome->first == 0 ? a : b;
            const std::size_t other = outcome->first == 0 ? b : a;
            used[target] = true;
            // The target has now been accepted and subtracted, so the other is tried on buffer_
            // directly. If that fails it stays unused and may pair with a later entry.
            const PairMember rest = pair_member(list[other]);
            if (const std::optional<DecodedCandidate> d = decode_member(buffer_, rest);
                d && accept_decode(*d))
                used[other] = true;
        }
    hypotheses_.reset();
}

}  // namespace qv
