// Joint decoding across same-parity slots: soft values of earlier cycles
// adding up until a repeated weak message decodes, repeat matching of
// messages decoded before (and of their follow-ups), and the pair stage's
// switch and debug line.
#include "ft8/candidate_decode.hpp"
#include "ft8/history.hpp"
#include "ft8/soft_demod.hpp"
#include "qv/decode.hpp"
#include "qv/encode.hpp"
#include "qv/message.hpp"

#include "decode_test_context.hpp"
#include "decode_test_slots.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace qv {
namespace {

using testing::find;
using testing::make_slot;

// With the call hypotheses off, a weak message that decodes in these tests cannot owe it to them,
// which leaves the history as the thing under test.
DecodeParams without_ap() {
    DecodeParams params;
    params.threads = 8;
    params.ap = false;
    return params;
}

TEST(DecodeJoint, MessageRepeatedInThreeSameParitySlotsDecodesByTheThird) {
    const std::string text = "CQ K1ABC FN42";
    CallHashes hashes;
    DecodeHistory history;
    std::vector<bool> decoded;
    // The slots get cycles 0, 2 and 4, so the third finds soft values from four and two cycles
    // back. Each has its own seed, and the start drifts from 0.20 to 0.22 to 0.24 s, so the sum
    // has to bear small shifts. `history` must outlive the loop body, or nothing would add up.
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::vector<float> slot = make_slot({{text, 1500.0, 0.2 + 0.02 * k, -22.8}}, 20 + k);
        decoded.push_back(find(testing::decode_slot(slot, without_ap(), hashes, &history, 2 * k), text) !=
                          nullptr);
    }
    // The level is pinned from both sides: decoding already in the second slot fails the test just
    // as missing the third does.
    EXPECT_EQ(decoded, (std::vector<bool>{false, false, true}));
}

TEST(DecodeJoint, WeakRepeatOfADecodedMessageIsMatchedAndLabelled) {
    const std::string text = "CQ K1ABC FN42";
    const DecodeParams params = without_ap();
    DecodeHistory history;
    CallHashes hashes;
    ASSERT_NE(
        find(testing::decode_slot(make_slot({{text, 1500.0, 0.2, -10.0}}, 105), params, hashes, &history),
             text),
        nullptr);
    // The repeat is moved by 0.3 Hz and 0.05 s from the stored decode, so the match cannot depend
    // on an identical place.
    const std::vector<float> weak = make_slot({{text, 1500.3, 0.25, -25.0}}, 106);
    // The control run gets a history of its own, which shows that the slot does not decode by
    // itself and keeps its soft values out of `history` before the real run.
    DecodeHistory unrelated;
    EXPECT_EQ(find(testing::decode_slot(weak, params, hashes, &unrelated, 2), text), nullptr);
    const std::vector<DecodeResult> results = testing::decode_slot(weak, params, hashes, &history, 2);
    const DecodeResult* r = find(results, text);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ap, std::optional<std::string>("repeat"));
    EXPECT_GE(r->matches, params.min_tone_matches);
    // A repeat match is not stored as a decode of its own.
    EXPECT_EQ(history.signals.size(), 1u);
}

// ---- repeat matching against spectra of a clean slot

// The spectra of a -12 dB signal starting at dt 0 (sample 6000 of the slot).
SymbolSpectra spectra_of(const std::string& text, double freq_hz, std::uint32_t seed) {
    const std::vector<float> slot = make_slot({{text, freq_hz, 0.0, -12.0}}, seed);
    ToneRefs refs;
    // The references are built for the signal's own frequency, so the spectra are taken on the
    // signal whatever place a test later passes to `match_repeats`.
    tone_refs(freq_hz, make_rotation_table(), refs);
    SymbolSpectra out;
    symbol_spectra(slot, 6000, refs, out);
    return out;
}

// Builds a signal as `update_history` would store it, with tones encoded from the payload. The
// braces fill the members in declaration order and leave the tones zeroed until the copy. The text
// must be one that `pack77` accepts.
DecodedSignal stored(const std::string& text, std::int64_t cycle, double freq_hz = 1000.0,
                     double dt_s = 0.0) {
    DecodedSignal s{cycle, freq_hz, dt_s, *pack77(text), {}};
    const Ft8Tones tones = encode_ft8(s.payload);
    std::copy(tones.begin(), tones.end(), s.tones.begin());
    return s;
}

// The signals pass through `recent_history` for cycle 1000, so one stored at a cycle other than
// 994, 996 or 998 would be dropped before any matching.
RecentHistory recent_with(std::vector<DecodedSignal> signals) {
    DecodeHistory history;
    history.signals = std::move(signals);
    return recent_history(history, 1000);
}

TEST(DecodeJoint, FollowUpOfTheSameTwoCallsIsMatchedAsPair) {
    const SymbolSpectra s = spectra_of("W9XYZ K1ABC R-10", 1000.0, 31);
    const RecentHistory recent = recent_with({stored("W9XYZ K1ABC -12", 998)});
    // The slot holds R-10 while the history holds -12, so the match has to come from a follow-up
    // derived from the stored calls, and the payload returned is that of the follow-up.
    const std::optional<RepeatMatch> match = match_repeats(s, 1000.5, 0.1, recent, DecodeParams{});
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->label, "pair");
    EXPECT_EQ(match->payload, *pack77("W9XYZ K1ABC R-10"));
}

TEST(DecodeJoint, StoredFreeTextIsMatchedOnlyAsItselfAndEqualCopiesDoNotBlockEachOther) {
    const SymbolSpectra s = spectra_of("TNX BOB 73 GL", 1000.0, 32);
    // Both copies score the same against the spectra. Were they treated as rivals, neither could
    // lead the other by `joint_margin` and the match would be refused.
    const RecentHistory recent = recent_with({stored("TNX BOB 73 GL", 994), stored("TNX BOB 73 GL", 998)});
    const std::optional<RepeatMatch> match = match_repeats(s, 1000.0, 0.0, recent, DecodeParams{});
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->label, "repeat");
    EXPECT_EQ(match->payload, *pack77("TNX BOB 73 GL"));
}

TEST(DecodeJoint, NoMatchFarAwayOrBelowTheMinimumScore) {
    const SymbolSpectra s = spectra_of("CQ K1ABC FN42", 1000.0, 33);
    // Each far signal differs from `near` in one distance only, 2.1 Hz or 0.61 s, so a refusal can
    // be put down to that distance and not to a poor score.
    const RecentHistory far_in_freq = recent_with({stored("CQ K1ABC FN42", 998, 1002.1)});
    const RecentHistory far_in_time = recent_with({stored("CQ K1ABC FN42", 998, 1000.0, 0.61)});
    const RecentHistory near = recent_with({stored("CQ K1ABC FN42", 998)});
    const DecodeParams params;
    EXPECT_FALSE(match_repeats(s, 1000.0, 0.0, far_in_freq, params).has_value());
    EXPECT_FALSE(match_repeats(s, 1000.0, 0.0, far_in_time, params).has_value());
    ASSERT_TRUE(match_repeats(s, 1000.0, 0.0, near, params).has_value());
    const double score = tone_quality(s, near.signals[0].tones);
    DecodeParams strict;
    // Raising the minimum to just 0.01 above the stored signal's own score is enough to turn the
    // accepted match into none.
    strict.joint_min_score = score + 0.01;
    EXPECT_FALSE(match_repeats(s, 1000.0, 0.0, near, strict).has_value());
    strict.joint_min_score = 9.0;
    // No lead over the other candidates can reach this margin, so it refuses even the match that
    // the default parameters accept.
    strict.joint_margin = 1e9;
    EXPECT_FALSE(match_repeats(s, 1000.0, 0.0, near, strict).has_value());
}

// ---- the pair stage

// The stage's debug lines written to the decode's log while decoding `slot`.
std::string joint_debug_lines(const std::vector<float>& slot, std::uint64_t pair_entries) {
    // Calls `decode_ft8` directly because the log and the diagnostics switch sit in the context.
    // The log copies each line at once and adds the newline that the pattern in the test below
    // needs.
    DecodeParams params = without_ap();
    params.pair_entries = pair_entries;
    std::string lines;
    DecodeContext context;
    context.log = [&](std::string_view line) { (lines += line) += '\n'; };
    context.diagnostics.pair_stage = true;
    decode_ft8(slot, params, context);
    return lines;
}

TEST(DecodeJoint, PairStageRunsOnlyWithPairEntriesAndReportsEachPair) {
    // FT8 signals are about 50 Hz wide, so two that start 12 Hz apart overlap and give the stage a
    // pair to work on.
    const std::vector<float> slot =
        make_slot({{"CQ K1ABC FN42", 1000.0, 0.2, -19.0}, {"W9XYZ DL1ABC JO62", 1012.0, 0.3, -19.0}}, 43);
    EXPECT_EQ(joint_debug_lines(slot, 0), "");
    const std::string lines = joint_debug_lines(slot, 6);
    ASSERT_FALSE(lines.empty());
    // Accepts, for example, "JOINT pair 1000.0/1012.0 Hz -> Some((1, 0))" or the same line ending
    // in "None".
    static const std::regex line(R"(JOINT pair \d+\.\d/\d+\.\d Hz -> (None|Some\(\([01], [0-2]\)\))\n)");
    std::size_t count = 0;
    for (std::sregex_iterator it(lines.begin(), lines.end(), line), end; it != end; ++it) ++count;
    // Deleting every well-formed line must leave nothing, so a single line in another form fails
    // the test, which counting matches alone would not notice.
    EXPECT_EQ(std::regex_replace(lines, line, ""), "");
    EXPECT_GT(count, 0u);
}

}  // namespace
}  // namespace qv
