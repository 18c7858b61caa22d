// A-priori hypotheses in the slot decoder: a weak message to the operator that
// plain decoding misses decodes under the hypothesis of the operator's call
// (or of both calls, when the sender was heard before) and carries its label;
// without the hypotheses, or beyond the ranks allowed them, it does not. A
// weak CQ decodes under "CQ ?".
#include "qv/decode.hpp"
#include "qv/message.hpp"

#include "decode_test_context.hpp"
#include "decode_test_slots.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

using testing::find;
using testing::make_slot;

constexpr const char* kToMe = "W9XYZ K1ABC -15";

struct Case {
    const char* name;
    double snr_db;
    std::uint32_t seed;
    bool sender_heard;  // K1ABC is in the table before the slot
    const char* label;
};

class WeakCallToOperator : public ::testing::TestWithParam<Case> {};

TEST_P(WeakCallToOperator, DecodesOnlyWithTheHypothesisAndShowsItsLabel) {
    const Case& c = GetParam();
    const std::vector<float> slot = make_slot({{kToMe, 1234.5, 0.3, c.snr_db}}, c.seed);
    DecodeParams params;
    params.threads = 8;
    params.my_call = "W9XYZ";
    const auto run = [&](const DecodeParams& p) {
        CallHashes hashes;
        if (c.sender_heard) hashes.remember("K1ABC");
        return testing::decode_slot(slot, p, hashes);
    };

    DecodeParams no_ap = params;
    no_ap.ap = false;
    EXPECT_EQ(find(run(no_ap), kToMe), nullptr);
    DecodeParams no_rank = params;
    no_rank.ap_candidates = 0;
    EXPECT_EQ(find(run(no_rank), kToMe), nullptr);

    const std::vector<DecodeResult> results = run(params);
    const DecodeResult* r = find(results, kToMe);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ap, std::optional<std::string>(c.label));
    EXPECT_GE(r->matches, params.ap_min_matches);
    // Ordered statistics under the hypothesis may take it from a candidate
    // a search step off.
    EXPECT_NEAR(r->freq_hz, 1234.5, 1.5);
    EXPECT_NEAR(r->dt_s, 0.3, 0.05);
    EXPECT_EQ(results.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ap, WeakCallToOperator,
                         ::testing::Values(Case{"OperatorsCall", -22.0, 9, false, "W9XYZ ?"},
                                           Case{"BothCalls", -22.0, 13, true, "W9XYZ K1ABC ?"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// A lone CQ near -24 dB: plain decoding misses it; ordered statistics with
// the "CQ ?" bits forced find it, on no call heard before.
class WeakCq : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(WeakCq, DecodesUnderTheGeneralHypothesisByOrderedStatistics) {
    constexpr const char* kCq = "CQ K1ABC FN42";
    const std::vector<float> slot = make_slot({{kCq, 1234.5, 0.3, -24.0}}, GetParam());
    DecodeParams params;
    params.threads = 8;
    const auto run = [&](const DecodeParams& p) {
        CallHashes hashes;
        return testing::decode_slot(slot, p, hashes);
    };
    DecodeParams no_ap = params;
    no_ap.ap = false;
    EXPECT_TRUE(run(no_ap).empty());

    const std::vector<DecodeResult> results = run(params);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].message, kCq);
    EXPECT_EQ(results[0].ap, std::optional<std::string>("CQ ?"));
    EXPECT_TRUE(results[0].osd);
    EXPECT_NEAR(results[0].dt_s, 0.3, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Ap, WeakCq, ::testing::Values(1u, 3u, 4u));

}  // namespace
}  // namespace qv
