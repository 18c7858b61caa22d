// The decode history across slots: which cycles give hints, what the update
// after a slot prunes and keeps, and that the slot decoder leaves the history
// alone when it is not asked to use it.
#include "ft8/candidate_decode.hpp"
#include "ft8/history.hpp"
#include "qv/decode.hpp"
#include "qv/encode.hpp"
#include "qv/message.hpp"

#include "decode_test_context.hpp"
#include "decode_test_slots.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

using ::testing::ElementsAre;

// Called with a cycle alone, it gives entries that share one place and one quality, so they differ
// in nothing but age.
SoftEntry entry(std::int64_t cycle, double freq_hz = 1000.0, double dt_s = 0.0, double quality = 1.0) {
    SoftEntry e;
    e.cycle = cycle;
    e.freq_hz = freq_hz;
    e.dt_s = dt_s;
    e.quality = quality;
    return e;
}

DecodedSignal signal(std::int64_t cycle) {
    DecodedSignal s;
    s.cycle = cycle;
    return s;
}

// Reads nothing but the `cycle` member, so it serves entries and signals alike. It keeps their
// order, so the `ElementsAre` checks below pin the order as well as the content.
template <class T>
std::vector<std::int64_t> cycles(const std::vector<T>& items) {
    std::vector<std::int64_t> out;
    for (const T& item : items) out.push_back(item.cycle);
    return out;
}

// One entry and one signal for each of nine cycles around 1000: 993 lies seven back and 994 six
// back, which puts the age limit between them, and 1001 lies after the slot being decoded.
DecodeHistory cycles_993_to_1001() {
    DecodeHistory history;
    for (std::int64_t c = 993; c <= 1001; ++c) {
        history.entries.push_back(entry(c));
        history.signals.push_back(signal(c));
    }
    return history;
}

TEST(DecodeHistory, HintsComeFromTwoFourAndSixCyclesBack) {
    const RecentHistory recent = recent_history(cycles_993_to_1001(), 1000);
    // Of the stored cycles, 995, 997 and 999 have the other parity, 993 is odd and too old, and
    // 1000 is the slot's own cycle.
    EXPECT_THAT(cycles(recent.entries), ElementsAre(994, 996, 998));
    EXPECT_THAT(cycles(recent.signals), ElementsAre(994, 996, 998));
    EXPECT_EQ(recent.cycle, 1000);
    EXPECT_TRUE(recent.new_entries.empty());
}

TEST(DecodeHistory, UpdateKeepsSixCyclesOfBothParitiesAndAppendsTheSlot) {
    DecodeHistory history = cycles_993_to_1001();
    RecentHistory recent = recent_history(history, 1000);
    recent.new_entries = {entry(1000, 500.0)};
    update_history(history, recent, {});
    // 993 is too old; 1000 itself and the later 1001 (clock set back) go.
    EXPECT_THAT(cycles(history.entries), ElementsAre(994, 995, 996, 997, 998, 999, 1000));
    // No results were passed in, so no signal of cycle 1000 is left. The single 1000 among the
    // entries above is therefore the new one, which replaced the stored one.
    EXPECT_THAT(cycles(history.signals), ElementsAre(994, 995, 996, 997, 998, 999));
    EXPECT_TRUE(recent.new_entries.empty());
}

// Both distances must be small for two entries to count as one place. The first two are 0.5 Hz and
// 0.2 s apart and merge; the last two are also 0.5 Hz apart, but 0.5 s in time, so both stay. In
// the merging pair the better entry comes second, so keeping whichever came first would fail.
TEST(DecodeHistory, NewEntriesCloserThanOneHertzAndFourTenthsOfASecondKeepTheBetterOne) {
    DecodeHistory history;
    RecentHistory recent = recent_history(history, 10);
    recent.new_entries = {entry(10, 1000.0, 0.0, 1.0), entry(10, 1000.5, 0.2, 3.0),   // one place
                          entry(10, 2000.0, 0.0, 2.0), entry(10, 2000.5, 0.5, 1.0)};  // two places
    update_history(history, recent, {});
    std::vector<std::pair<double, double>> kept;
    for (const SoftEntry& e : history.entries) kept.emplace_back(e.freq_hz, e.quality);
    // Best quality first.
    EXPECT_THAT(kept, ElementsAre(std::pair{1000.5, 3.0}, std::pair{2000.0, 2.0}, std::pair{2000.5, 1.0}));
}

TEST(DecodeHistory, RepeatMatchesDoNotBecomeSignalsButApDecodesDo) {
    DecodeHistory history;
    RecentHistory recent = recent_history(history, 7);
    std::vector<DecodeResult> results(4);
    const char* texts[] = {"CQ K1ABC FN42", "W9XYZ K1ABC -15", "W9XYZ K1ABC R-10", "CQ DL1ABC JO62"};
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The result of `pack77` is dereferenced unchecked, so each text here has to be one that
        // packs.
        results[i].payload = *pack77(texts[i]);
        results[i].freq_hz = 100.0 * static_cast<double>(i + 1);
    }
    // The first result keeps no label and counts as a plain decode. "W9XYZ ?" is a hypothesis
    // label and is stored too, while "pair" and "repeat" mark matches against the history itself
    // and are left out.
    results[1].ap = "W9XYZ ?";
    results[2].ap = "pair";
    results[3].ap = "repeat";
    update_history(history, recent, results);
    ASSERT_EQ(history.signals.size(), 2u);
    EXPECT_EQ(history.signals[0].payload, results[0].payload);
    EXPECT_EQ(history.signals[1].payload, results[1].payload);
    // The cycle comes from `recent`, since no result is given one here; 200 Hz is the frequency of
    // the second result, 100 * (1 + 1).
    EXPECT_EQ(history.signals[1].cycle, 7);
    EXPECT_EQ(history.signals[1].freq_hz, 200.0);
    // The stored tones must equal a fresh encoding of the payload, because later repeat matching
    // scores spectra against them.
    const Ft8Tones tones = encode_ft8(results[1].payload);
    EXPECT_TRUE(std::equal(tones.begin(), tones.end(), history.signals[1].tones.begin()));
}

TEST(DecodeHistory, SlotDecoderFillsALentHistoryOnlyWhenAskedTo) {
    const std::vector<float> slot = testing::make_slot({{"CQ K1ABC FN42", 1000.0, 0.1, -5.0}}, 21);
    DecodeParams params;
    params.threads = 4;
    CallHashes hashes;
    DecodeHistory history;
    testing::decode_slot(slot, params, hashes, &history, 42);
    ASSERT_EQ(history.signals.size(), 1u);
    EXPECT_EQ(history.signals[0].cycle, 42);
    // Every failed try of the slot left its soft values behind.
    EXPECT_FALSE(history.entries.empty());
    for (const SoftEntry& e : history.entries) EXPECT_EQ(e.cycle, 42);

    DecodeParams off = params;
    off.use_history = false;
    DecodeHistory untouched;
    // This signal is 41 cycles older than the slot, so an update would prune it. Its survival,
    // with nothing added beside it, shows that no update ran on a slot that filled the history
    // above.
    untouched.signals.push_back(signal(1));
    testing::decode_slot(slot, off, hashes, &untouched, 42);
    EXPECT_THAT(cycles(untouched.signals), ElementsAre(1));
    EXPECT_TRUE(untouched.entries.empty());
}

}  // namespace
}  // namespace qv
