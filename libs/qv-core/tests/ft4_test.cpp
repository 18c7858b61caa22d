// Whole-slot behaviour of the FT4 decoder on synthetic slots.
#include "qv/ft4.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ft4_test_slots.hpp"
#include "qv/message.hpp"

namespace qv {
namespace {

using ft4_testing::Ft4Signal;
using ft4_testing::make_slot;

const DecodeResult* find_text(const std::vector<DecodeResult>& results, const std::string& text) {
    const auto it = std::find_if(results.begin(), results.end(),
                                 [&](const DecodeResult& r) { return r.message == text; });
    return it == results.end() ? nullptr : &*it;
}

TEST(DecodeFt4, CleanSignalDecodesWithItsPlaceAndNoErrors) {
    const auto results = decode_ft4(make_slot({{"CQ K1ABC FN42", 1000.0, 0.0, 0.0}}, std::nullopt),
                                    Ft4Params{}, DecodeContext{});
    ASSERT_EQ(results.size(), 1u);
    const DecodeResult& r = results[0];
    EXPECT_EQ(r.message, "CQ K1ABC FN42");
    EXPECT_FALSE(r.osd);
    EXPECT_FALSE(r.ap.has_value());
    EXPECT_NEAR(r.dt_s, 0.0, 0.005);
    EXPECT_NEAR(r.freq_hz, 1000.0, 0.3);
    EXPECT_EQ(r.matches, 0u);
    EXPECT_EQ(r.unsatisfied_checks, 0u);
    EXPECT_GT(r.sync, 0.0f);
    EXPECT_EQ(r.payload, *pack77("CQ K1ABC FN42"));
}

TEST(DecodeFt4, TenSeparatedSignalsAtMinus10dB) {
    const std::vector<std::string> texts = {"CQ K1ABC FN42",     "W9XYZ K1ABC -11",   "K1ABC W9XYZ R-09",
                                            "CQ DX G4ABC IO91",  "JA1ZZZ G4ABC RR73", "PA3AAA DL1BBB JO22",
                                            "CQ VK2ABC QF56",    "F5XYZ EA3ABC 73",   "OH2XX W1AW +05",
                                            "CQ TEST OH2XX KP20"};
    std::vector<Ft4Signal> signals;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const double freq = 350.0 + 260.0 * static_cast<double>(i) + 3.7 * static_cast<double>(i % 3);
        const double dt = -0.3 + 0.11 * static_cast<double>((i * 7) % 10);
        signals.push_back({texts[i], freq, dt, -10.0});
    }
    // The callback hears each decode once, as it is accepted.
    std::vector<std::string> heard;
    const auto results = decode_ft4(make_slot(signals, 17u), Ft4Params{}, DecodeContext{},
                                    [&](const DecodeResult& r) { heard.push_back(r.message); });
    EXPECT_EQ(results.size(), signals.size());
    EXPECT_THAT(heard, ::testing::UnorderedElementsAreArray(texts));
    for (const Ft4Signal& s : signals) {
        SCOPED_TRACE(s.text);
        const DecodeResult* r = find_text(results, s.text);
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(r->freq_hz, s.freq_hz, 2.0);
        EXPECT_NEAR(r->dt_s, s.dt_s, 0.05);
        EXPECT_GE(r->snr_db, -16);
        EXPECT_LE(r->snr_db, -6);
    }
    EXPECT_TRUE(
        std::is_sorted(results.begin(), results.end(),
                       [](const DecodeResult& a, const DecodeResult& b) { return a.freq_hz < b.freq_hz; }));
}

// The SNR is the signal's power over the noise in 2500 Hz, as FT8 reports it,
// whether the signal is weak or strong, alone or among others.
TEST(DecodeFt4, ReportsTheSnrInTwoAndAHalfKilohertz) {
    for (const double snr : {-14.0, 0.0, 15.0, 30.0}) {
        SCOPED_TRACE(snr);
        const std::vector<Ft4Signal> signals = {{"CQ K1ABC FN42", 1000.0, 0.1, snr},
                                                {"W9XYZ G4ABC IO91", 1400.0, 0.0, 20.0},
                                                {"JA1ZZZ G4ABC RR73", 1900.0, 0.2, -5.0}};
        const auto results = decode_ft4(make_slot(signals, 9u), Ft4Params{}, DecodeContext{});
        for (const Ft4Signal& s : signals) {
            const DecodeResult* r = find_text(results, s.text);
            ASSERT_NE(r, nullptr) << s.text;
            EXPECT_NEAR(r->snr_db, s.snr_db, 1.5) << s.text;
        }
    }
    const auto clean = decode_ft4(make_slot({{"CQ K1ABC FN42", 1000.0, 0.0, 0.0}}, std::nullopt), Ft4Params{},
                                  DecodeContext{});
    ASSERT_EQ(clean.size(), 1u);
    EXPECT_GE(clean[0].snr_db, 40);
}

// The weak signal lies 15 Hz above a strong one: the search sees it only
// once the strong signal has been subtracted, so it needs a second pass.
TEST(DecodeFt4, WeakSignalUnderStrongNeighbourNeedsSubtraction) {
    const auto slot =
        make_slot({{"CQ K1ABC FN42", 1000.0, 0.0, 10.0}, {"W9XYZ G4ABC IO91", 1015.0, 0.3, -10.0}}, 5u);
    Ft4Params one_pass;
    one_pass.passes = 1;
    const auto first = decode_ft4(slot, one_pass, DecodeContext{});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].message, "CQ K1ABC FN42");

    const auto all = decode_ft4(slot, Ft4Params{}, DecodeContext{});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].message, "CQ K1ABC FN42");
    EXPECT_EQ(all[1].message, "W9XYZ G4ABC IO91");
    EXPECT_NEAR(all[1].freq_hz, 1015.0, 2.0);
    EXPECT_NEAR(all[1].dt_s, 0.3, 0.05);
}

// Weak signals a few hertz from strong ones at about the same time: each
// decodes once the strong one is taken out cleanly.
TEST(DecodeFt4, WeakSignalAFewHertzFromAStrongOne) {
    const std::vector<std::vector<Ft4Signal>> slots{
        {{"CQ K1ABC FN42", 1095.9, 0.27, 7.5}, {"W9XYZ G4ABC IO91", 1102.3, 0.28, -10.5}},
        {{"CQ DL1BBB JN58", 2010.8, 0.01, 4.3}, {"PA3AAA F5XYZ -07", 2016.2, 0.01, -8.2}},
    };
    for (std::size_t k = 0; k < slots.size(); ++k) {
        SCOPED_TRACE(k);
        const auto results = decode_ft4(make_slot(slots[k], 21u + static_cast<unsigned>(k)), Ft4Params{}, DecodeContext{});
        for (const Ft4Signal& s : slots[k]) EXPECT_NE(find_text(results, s.text), nullptr) << s.text;
    }
}

TEST(DecodeFt4, SameMessageTwiceIsReportedOnce) {
    const auto results = decode_ft4(
        make_slot({{"K1ABC W9XYZ R-09", 800.0, 0.0, -5.0}, {"K1ABC W9XYZ R-09", 1700.0, 0.2, -8.0}}, 3u),
        Ft4Params{}, DecodeContext{});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].message, "K1ABC W9XYZ R-09");
}

TEST(DecodeFt4, NoPassesOrNoSamplesGiveNothing) {
    Ft4Params no_passes;
    no_passes.passes = 0;
    EXPECT_TRUE(
        decode_ft4(make_slot({{"CQ K1ABC FN42", 1000.0, 0.0, 0.0}}, std::nullopt), no_passes, DecodeContext{})
            .empty());
    EXPECT_TRUE(decode_ft4({}, Ft4Params{}, DecodeContext{}).empty());
    EXPECT_TRUE(decode_ft4(std::vector<float>(300, 0.25f), Ft4Params{}, DecodeContext{}).empty());
}

TEST(DecodeFt4, SearchWindowLimitsTheFrequencies) {
    const auto slot =
        make_slot({{"CQ K1ABC FN42", 600.0, 0.0, -5.0}, {"CQ G4ABC IO91", 2000.0, 0.1, -5.0}}, 9u);
    Ft4Params params;
    params.f_min = 1500.0;
    params.f_max = 2500.0;
    const auto results = decode_ft4(slot, params, DecodeContext{});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].message, "CQ G4ABC IO91");
}

// Samples that are not numbers count as silence; the rest of the slot still decodes.
TEST(DecodeFt4, NonFiniteSamplesAreIgnored) {
    auto slot = make_slot({{"CQ K1ABC FN42", 1000.0, 0.0, -5.0}}, 21u);
    for (std::size_t i = 0; i < slot.size(); i += 997) slot[i] = std::numeric_limits<float>::quiet_NaN();
    slot[12345] = std::numeric_limits<float>::infinity();
    const auto results = decode_ft4(slot, Ft4Params{}, DecodeContext{});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].message, "CQ K1ABC FN42");
}

TEST(DecodeFt4, PureNoiseGivesNoDecode) {
    for (unsigned seed = 1000; seed < 1030; ++seed) {
        const auto results = decode_ft4(make_slot({}, seed), Ft4Params{}, DecodeContext{});
        EXPECT_TRUE(results.empty()) << "seed " << seed << ": " << results.front().message;
    }
}

// A slot (found by seed) where only the ordered-statistics search decodes
// the weak signal: its decode is a two-call text within the distance limit
// and above the decoded-SNR floor, and without the search nothing decodes.
TEST(DecodeFt4, OrderedStatisticsDecodesOnlyTwoCallTexts) {
    const auto slot = make_slot({{"W9XYZ K1ABC FN42", 1200.0, 0.1, -18.5}}, 1u);
    const auto results = decode_ft4(slot, Ft4Params{}, DecodeContext{});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].message, "W9XYZ K1ABC FN42");
    EXPECT_TRUE(results[0].osd);
    EXPECT_LE(results[0].osd_distance, 0.4f);
    EXPECT_TRUE(is_two_call_message(results[0].message));

    Ft4Params belief_propagation_only;
    belief_propagation_only.osd_order = 0;
    EXPECT_TRUE(decode_ft4(slot, belief_propagation_only, DecodeContext{}).empty());
}

// A slot (found by seed) whose weak signal synchronises strongly: only the
// deeper search and lower floor that strong candidates get decode it.
TEST(DecodeFt4, StrongSyncEarnsTheDeeperSearch) {
    const auto slot = make_slot({{"K1ABC W9XYZ -12", 1500.0, 0.0, -19.0}}, 128u);
    const auto results = decode_ft4(slot, Ft4Params{}, DecodeContext{});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].message, "K1ABC W9XYZ -12");
    EXPECT_TRUE(results[0].osd);
    EXPECT_GE(results[0].sync, Ft4Params{}.deep_osd_min_sync);

    Ft4Params shallow;
    shallow.deep_osd_min_sync = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(decode_ft4(slot, shallow, DecodeContext{}).empty());
}

// A pure-noise slot (found by seed) in which the ordered-statistics search
// finds a CRC-valid two-call text: little power lies on its tones, so the
// decoded-SNR floor turns it down.
TEST(DecodeFt4, OrderedStatisticsNeedsSignalOnItsDecodedTones) {
    const auto slot = make_slot({}, 4u);
    EXPECT_TRUE(decode_ft4(slot, Ft4Params{}, DecodeContext{}).empty());

    Ft4Params no_floor;
    no_floor.osd_min_decoded_snr_db = -1e9;
    const auto results = decode_ft4(slot, no_floor, DecodeContext{});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].osd);
    EXPECT_TRUE(is_two_call_message(results[0].message));
}

}  // namespace
}  // namespace qv
