/*
 * Tests how lists of hypotheses about a message are built from heard calls, heard pairs and the
 * own call, and how they are ranked against soft bit values. The build tests compare labels, order
 * and known bits with codewords encoded from real message texts, so the expected bits do not come
 * from the builder itself. The ranking tests use seeded noise on such codewords, or small handmade
 * lists whose scores can be worked out by hand. Shared helpers supply the station history, the
 * lists and the noisy values.
 */
#include "qv/ap.hpp"

#include "qv/encode.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace qv {
namespace {

using ::testing::AllOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Ge;
using ::testing::IsEmpty;
using ::testing::Lt;

enum class Fields { First, Second, Both };

// The assumed payload positions of each field set, written out independently.
std::vector<std::uint8_t> positions_of(Fields fields) {
    // Each call field covers 29 bits and the message type the last 3 of the 77. Positions 58 to
    // 73, which carry the grid or report, are never assumed. One field gives 29 + 3 = 32
    // positions, both give 61.
    std::vector<std::uint8_t> positions;
    const auto add = [&](int begin, int end) {
        for (int p = begin; p < end; ++p) positions.push_back(static_cast<std::uint8_t>(p));
    };
    if (fields != Fields::Second) add(0, 29);
    if (fields != Fields::First) add(29, 58);
    add(74, 77);
    return positions;
}

Codeword174 codeword_of(const std::string& text) {
    const auto packed = pack77(text);
    EXPECT_TRUE(packed.has_value()) << text;
    // A text that does not pack fails the test but still yields a codeword of zeros, so the helper
    // never reads an empty optional.
    return packed ? encode_codeword(*packed) : Codeword174{};
}

std::vector<std::string> labels_of(const std::vector<ApHypothesis>& list) {
    std::vector<std::string> labels;
    for (const auto& h : list) labels.push_back(h.label);
    return labels;
}

// The pointer refers into the list passed in, so that list must outlive it; a missing label gives
// null.
const ApHypothesis* find_label(const std::vector<ApHypothesis>& list, const std::string& label) {
    for (const auto& h : list)
        if (h.label == label) return &h;
    return nullptr;
}

// Number of known bits that the codeword of `text` contradicts.
int disagreements(const ApHypothesis& h, const std::string& text) {
    const auto codeword = codeword_of(text);
    int count = 0;
    // Known positions index the codeword directly, because its first 77 bits are the payload
    // itself.
    for (const auto& [position, value] : h.known_bits) count += codeword[position] != value;
    return count;
}

// Heard, oldest first: EA1XYZ, K1ABC, W9XYZ, then PJ4/K1ABC, which the call
// field cannot carry; pairs heard last: (W9XYZ, K1ABC), then (K1ABC, W9XYZ).
CallHashes station_history() {
    // The order of these calls is part of the fixture: the newest call and the newest pair come
    // first in the built list, so reordering them changes the expected lists below.
    CallHashes hashes;
    for (const char* call : {"EA1XYZ", "K1ABC", "W9XYZ", "PJ4/K1ABC"}) hashes.remember(call);
    hashes.remember_pair("EA1XYZ", "K1ABC");
    hashes.remember_pair("W9XYZ", "K1ABC");
    hashes.remember_pair("K1ABC", "W9XYZ");
    return hashes;
}

std::vector<ApHypothesis> station_list() {
    // Room for two calls and two pairs, fewer than the history holds, so the oldest entries must
    // drop out.
    return build_ap_hypotheses(station_history(), std::string("DL1ABC"), 2, 2);
}

TEST(ApBuild, ListFollowsTheTemplateOrderWithPackedBits) {
    // The text is just a message that carries the assumed fields. A1AAA fills a call that stays
    // unknown, and only the positions chosen by fields are compared, so the rest of the text has
    // no effect.
    struct Expected {
        const char* label;
        const char* text;
        Fields fields;
    };
    // The unpackable PJ4/K1ABC gives way to K1ABC; EA1XYZ is beyond the two calls.
    const std::vector<Expected> expected{
        {"CQ ?", "CQ A1AAA", Fields::First},
        {"DL1ABC ?", "DL1ABC A1AAA", Fields::First},
        {"CQ W9XYZ ?", "CQ W9XYZ", Fields::Both},
        {"? W9XYZ ?", "CQ W9XYZ", Fields::Second},
        {"W9XYZ ? ?", "W9XYZ A1AAA", Fields::First},
        {"DL1ABC W9XYZ ?", "DL1ABC W9XYZ", Fields::Both},
        {"CQ K1ABC ?", "CQ K1ABC", Fields::Both},
        {"? K1ABC ?", "CQ K1ABC", Fields::Second},
        {"K1ABC ? ?", "K1ABC A1AAA", Fields::First},
        {"DL1ABC K1ABC ?", "DL1ABC K1ABC", Fields::Both},
        {"K1ABC W9XYZ ?", "K1ABC W9XYZ", Fields::Both},
        {"W9XYZ K1ABC ?", "W9XYZ K1ABC", Fields::Both},
    };
    const auto list = station_list();
    // Stops the test on a wrong length, since the loop below indexes both lists together.
    ASSERT_EQ(list.size(), expected.size()) << ::testing::PrintToString(labels_of(list));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(list[i].label, expected[i].label);
        // Only the hypotheses that assume no heard call are general.
        EXPECT_EQ(list[i].general, i < 2);
        const auto codeword = codeword_of(expected[i].text);
        std::vector<std::pair<std::uint8_t, std::uint8_t>> bits;
        for (auto p : positions_of(expected[i].fields)) bits.emplace_back(p, codeword[p]);
        // This compares order as well as content: positions must come in ascending order, each
        // with its bit value.
        EXPECT_EQ(list[i].known_bits, bits);
    }
    EXPECT_EQ(list[0].known_bits.size(), 32u);
    EXPECT_EQ(list[2].known_bits.size(), 61u);
}

// A hypothesis must hold for every message it claims to assume, and only for those.
TEST(ApBuild, KnownBitsAgreeWithTheMessagesTheyAssume) {
    // The matching text fits the label; the other one changes or swaps an assumed call and keeps
    // the same ending, so a difference can only come from the call fields.
    struct Case {
        const char* label;
        const char* matching;
        const char* other;
    };
    const std::vector<Case> cases{
        {"CQ ?", "CQ EA1XYZ IN80", "DL1ABC EA1XYZ IN80"},
        {"DL1ABC ?", "DL1ABC W9XYZ -12", "K1ABC W9XYZ -12"},
        {"CQ W9XYZ ?", "CQ W9XYZ EN37", "CQ K1ABC EN37"},
        {"? W9XYZ ?", "K1ABC W9XYZ R-05", "W9XYZ K1ABC R-05"},
        {"W9XYZ ? ?", "W9XYZ G4ABC RR73", "G4ABC W9XYZ RR73"},
        {"DL1ABC W9XYZ ?", "DL1ABC W9XYZ RR73", "DL1ABC K1ABC RR73"},
        {"K1ABC W9XYZ ?", "K1ABC W9XYZ 73", "W9XYZ K1ABC 73"},
    };
    const auto list = station_list();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto* h = find_label(list, c.label);
        // A missing label has to stop the test here, before the pointer is used.
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(disagreements(*h, c.matching), 0);
        // One contradicted bit is enough; the number depends on how the two calls happen to pack.
        EXPECT_GT(disagreements(*h, c.other), 0);
    }
}

TEST(ApBuild, PortableCallCarriesItsSuffixAndMessageType) {
    CallHashes hashes;
    hashes.remember("G4ABC/P");
    // No own call and one heard call leave the general CQ entry plus the three templates built
    // from that call.
    const auto list = build_ap_hypotheses(hashes, std::nullopt, 1, 0);
    ASSERT_THAT(labels_of(list), ElementsAre("CQ ?", "CQ G4ABC/P ?", "? G4ABC/P ?", "G4ABC/P ? ?"));
    EXPECT_EQ(disagreements(list[1], "CQ G4ABC/P IO91"), 0);
    // The same call without its suffix must contradict the hypothesis, so the suffix is really
    // among the assumed bits.
    EXPECT_GT(disagreements(list[1], "CQ G4ABC IO91"), 0);
    // Only the first call is assumed, so the second may be a call that was never heard.
    EXPECT_EQ(disagreements(list[3], "G4ABC/P DL1ABC/P RR73"), 0);
}

TEST(ApBuild, EdgeCasesOfOwnCallAndHistory) {
    struct Case {
        const char* name;
        std::optional<std::string> my_call;
        std::vector<const char*> calls;  // heard, oldest first
        std::vector<std::pair<const char*, const char*>> pairs;
        // Upper limits, not exact counts: 100 and 300 with an empty history simply add nothing,
        // and 0 switches that group off even when calls or pairs were heard.
        std::uint64_t ap_calls;
        std::uint64_t ap_pairs;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases{
        {"nothing known", std::nullopt, {}, {}, 0, 0, {"CQ ?"}},
        {"own call, empty history", "DL1ABC", {}, {}, 100, 300, {"CQ ?", "DL1ABC ?"}},
        {"calls and pairs not asked for",
         "DL1ABC",
         {"W9XYZ"},
         {{"W9XYZ", "K1ABC"}},
         0,
         0,
         {"CQ ?", "DL1ABC ?"}},
        {"pairs only", std::nullopt, {"W9XYZ"}, {{"W9XYZ", "K1ABC"}}, 0, 5, {"CQ ?", "W9XYZ K1ABC ?"}},
        {"own call pack77 refuses",
         "1234567890123",
         {"W9XYZ"},
         {},
         1,
         0,
         {"CQ ?", "CQ W9XYZ ?", "? W9XYZ ?", "W9XYZ ? ?"}},
        // Only the own-call template with the placeholder is left out: as a
        // nonstandard message its first field would hold the placeholder's hash.
        {"nonstandard own call",
         "PJ4/K1ABC",
         {"W9XYZ"},
         {},
         1,
         0,
         {"CQ ?", "CQ W9XYZ ?", "? W9XYZ ?", "W9XYZ ? ?", "PJ4/K1ABC W9XYZ ?"}},
        {"pair that does not pack",
         std::nullopt,
         {},
         {{"<...>", "W9XYZ"}, {"K1ABC", "W9XYZ"}},
         0,
         5,
         {"CQ ?", "K1ABC W9XYZ ?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh history for each case, so calls heard in one cannot appear in the next.
        CallHashes hashes;
        for (const char* call : c.calls) hashes.remember(call);
        for (const auto& [a, b] : c.pairs) hashes.remember_pair(a, b);
        const auto list = build_ap_hypotheses(hashes, c.my_call, c.ap_calls, c.ap_pairs);
        EXPECT_THAT(labels_of(list), ElementsAreArray(c.labels));
    }
}

// A heard pair of the own call and a heard call repeats that call's own-call hypothesis.
TEST(ApBuild, DuplicatesAreKept) {
    CallHashes hashes;
    hashes.remember("W9XYZ");
    hashes.remember_pair("DL1ABC", "W9XYZ");
    const auto list = build_ap_hypotheses(hashes, std::string("DL1ABC"), 1, 1);
    ASSERT_THAT(labels_of(list), ElementsAre("CQ ?", "DL1ABC ?", "CQ W9XYZ ?", "? W9XYZ ?", "W9XYZ ? ?",
                                             "DL1ABC W9XYZ ?", "DL1ABC W9XYZ ?"));
    // Entry 5 comes from the heard call combined with the own call, entry 6 from the heard pair.
    // They arise in different ways but must assume identical bits.
    EXPECT_EQ(list[5].known_bits, list[6].known_bits);
}

TEST(ApBuild, TemplateBitsStayWithinThePayload) {
    Payload77 payload{};
    // With the payload filled with ones, each accepted position yields the value 1, so the result
    // shows exactly which positions were taken.
    payload.fill(0xff);
    // Ranges exclude their end: {5, 7} gives 5 and 6. {70, 90} runs past the 77 payload bits and
    // must be cut after 76. The ranges keep the order given and are not sorted.
    const std::array<ApBitRange, 2> ranges{{{70, 90}, {5, 7}}};
    const auto h = ApHypothesis::from_template(payload, ranges, "x");
    std::vector<std::pair<std::uint8_t, std::uint8_t>> bits;
    for (std::uint8_t p : {70, 71, 72, 73, 74, 75, 76, 5, 6}) bits.emplace_back(p, 1);
    EXPECT_EQ(h.known_bits, bits);
}

// A positive soft value means bit 1, a negative one bit 0. A bit is received wrongly when the
// noise exceeds the amplitude in the opposite direction: with amplitude 1 and sigma 0.6 that is
// 1.67 sigma, about 5% of the bits.
std::array<float, LDPC_N> noisy_soft(const Codeword174& codeword, float amplitude, float sigma,
                                     std::mt19937& rng) {
    std::normal_distribution<float> noise(0.0f, sigma);
    std::array<float, LDPC_N> soft{};
    for (std::size_t k = 0; k < LDPC_N; ++k) soft[k] = (codeword[k] ? amplitude : -amplitude) + noise(rng);
    return soft;
}

// A busy band; near twins (K1ABD beside K1ABC, W9XYY beside W9XYZ) differ from
// the true calls in only a few bits.
std::vector<ApHypothesis> busy_list(bool near_twins) {
    CallHashes hashes;
    for (const char* call : {"OH2BH", "JA1XYZ", "VK2ABC", "EA1XYZ", "G4ABC", "K1ABC", "W9XYZ"})
        hashes.remember(call);
    hashes.remember_pair("OH2BH", "JA1XYZ");
    hashes.remember_pair("K1ABC", "W9XYZ");
    hashes.remember_pair("W9XYZ", "K1ABC");
    // The twins are remembered last, so they count as newest and stand ahead of the true calls in
    // the list. A correct ranking therefore cannot come from list order.
    if (near_twins) {
        hashes.remember("K1ABD");
        hashes.remember("W9XYY");
        hashes.remember_pair("K1ABD", "W9XYZ");
    }
    // Both limits exceed the history, so nothing is left out.
    return build_ap_hypotheses(hashes, std::string("DL1ABC"), 100, 300);
}

// Several hypotheses can be true of one message: "DL1ABC W9XYZ -12" also fits "DL1ABC ?" and "?
// W9XYZ ?". The best one knows 61 bits instead of 32, which should give it the higher score.
struct NoiseCase {
    const char* message;
    const char* best;  // the hypothesis that assumes most of the message
};

// Rank of the expected hypothesis in each noisy trial (ap_top 8; -1 when absent).
std::vector<int> ranks_in_noise(const std::vector<ApHypothesis>& list, const NoiseCase& c, float sigma) {
    ApRankScratch scratch;
    // The fixed seed repeats the same noise for each call of this helper, while the generator runs
    // on between trials so that each trial gets different noise.
    std::mt19937 rng(1234);
    const auto codeword = codeword_of(c.message);
    std::vector<int> ranks;
    for (int trial = 0; trial < 40; ++trial) {
        const auto ranked =
            rank_ap_hypotheses(list, noisy_soft(codeword, 1.0f, sigma, rng), 8, 0.0f, scratch);
        // Stays -1 when the label is not among the ranked entries, which fails both the check for
        // rank 0 and the check for ranks 0 to 7.
        int rank = -1;
        for (std::size_t i = 0; i < ranked.size() && rank < 0; ++i)
            if (list[ranked[i]].label == c.best) rank = static_cast<int>(i);
        ranks.push_back(rank);
    }
    return ranks;
}

TEST(ApRank, HypothesisOfBothCallsRanksFirstInNoise) {
    const std::vector<NoiseCase> cases{
        {"DL1ABC W9XYZ -12", "DL1ABC W9XYZ ?"},
        {"CQ K1ABC FN42", "CQ K1ABC ?"},
        {"K1ABC W9XYZ RR73", "K1ABC W9XYZ ?"},
        {"OH2BH JA1XYZ R+01", "OH2BH JA1XYZ ?"},
    };
    const auto list = busy_list(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Bit error rate about 5%.
        EXPECT_THAT(ranks_in_noise(list, c, 0.6f), Each(0));
    }
}

// A hypothesis of one call, or one beside a near twin, may lose first place to a
// rival that shares many of its bits, but stays among the few that are tried.
TEST(ApRank, TrueHypothesisStaysAmongTheTriedInHeavyNoise) {
    // G4XYZ and ZS6XYZ are not in the history, so for those messages the expected hypothesis can
    // assume only one field, 32 bits in place of 61.
    const std::vector<NoiseCase> cases{
        {"DL1ABC W9XYZ -12", "DL1ABC W9XYZ ?"},    {"K1ABC W9XYZ RR73", "K1ABC W9XYZ ?"},
        {"W9XYZ G4XYZ 73", "W9XYZ ? ?"},           {"CQ ZS6XYZ KG33", "CQ ?"},
        {"DL1ABC VK2ABC R-09", "DL1ABC VK2ABC ?"},
    };
    const auto list = busy_list(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Bit error rate about 16%.
        EXPECT_THAT(ranks_in_noise(list, c, 1.0f), Each(AllOf(Ge(0), Lt(8))));
    }
}

TEST(ApRank, SoftValuesAgainstAHypothesisKeepItOut) {
    const auto list = busy_list(false);
    auto codeword = codeword_of("DL1ABC W9XYZ -12");
    // Inverting the whole codeword makes the soft values contradict each bit the matching
    // hypothesis assumes, which drives its score well below 0.
    for (auto& bit : codeword) bit ^= 1u;
    std::mt19937 rng(99);
    // The amplitude is four times sigma, so noise hardly ever turns a bit back.
    const auto soft = noisy_soft(codeword, 2.0f, 0.5f, rng);
    ApRankScratch scratch;
    // The limit equals the list length, so only the threshold of 0 can remove entries.
    const auto ranked = rank_ap_hypotheses(list, soft, list.size(), 0.0f, scratch);
    for (auto h : ranked) EXPECT_NE(list[h].label, "DL1ABC W9XYZ ?");
    EXPECT_LT(ranked.size(), list.size());
}

TEST(ApRank, OrderLimitAndThreshold) {
    // h0 and h2 assume the same bits; h1 assumes nothing; h4 sees only zero soft values.
    const std::vector<ApHypothesis> list{
        {{{0, 1}, {1, 1}}, "h0"}, {{}, "h1"}, {{{0, 1}, {1, 1}}, "h2"}, {{{2, 0}}, "h3"}, {{{3, 1}}, "h4"},
    };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float s0, s2;  // soft values at positions 0 and 2 (position 1 is 1, position 3 is 0)
        std::uint64_t top;
        float min_score;
        std::vector<std::size_t> expected;
    };
    // Scores with s0 = 1 and s2 = -3: h0 = h2 = sqrt(2), h3 = 1.
    const std::vector<Case> cases{
        {"equal scores keep list order", 1.0f, -3.0f, 10, 0.0f, {0, 2, 3}},
        {"top cuts the list", 1.0f, -3.0f, 2, 0.0f, {0, 2}},
        {"top zero", 1.0f, -3.0f, 0, 0.0f, {}},
        {"threshold", 1.0f, -3.0f, 10, 1.2f, {0, 2}},
        {"score equal to the threshold is kept", 1.0f, -3.0f, 10, 1.0f, {0, 2, 3}},
        {"stronger single bit ranks first", -0.5f, -3.0f, 10, 0.0f, {3, 0, 2}},
        {"negative score under threshold zero", 1.0f, 3.0f, 10, 0.0f, {0, 2}},
        {"negative score over a negative threshold", 1.0f, 3.0f, 10, -2.0f, {0, 2, 3}},
        {"not-a-number is never kept", nan, -3.0f, 10, -1e30f, {3}},
    };
    // One scratch object serves all cases on purpose, so results left over from a longer ranking
    // would show up in a shorter one.
    ApRankScratch scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Positions not set below stay 0, including position 3, the only one h4 knows.
        std::array<float, LDPC_N> soft{};
        soft[0] = c.s0;
        soft[1] = 1.0f;
        soft[2] = c.s2;
        const auto ranked = rank_ap_hypotheses(list, soft, c.top, c.min_score, scratch);
        EXPECT_THAT(std::vector<std::size_t>(ranked.begin(), ranked.end()), ElementsAreArray(c.expected));
    }
}

TEST(ApRank, EmptyListRanksNothing) {
    ApRankScratch scratch;
    std::array<float, LDPC_N> soft{};
    // Nonzero soft values make sure the empty result comes from the empty list and not from
    // missing signal.
    soft.fill(1.0f);
    EXPECT_THAT(rank_ap_hypotheses({}, soft, 8, 0.0f, scratch), IsEmpty());
}

}  // namespace
}  // namespace qv
