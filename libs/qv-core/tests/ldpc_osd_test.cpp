/*
 * Exercises the ordered-statistics decoder osd_decode on exact codewords, frames with chosen
 * errors, tied soft values and noisy frames. Its accept callback is handed candidate codewords in
 * order of cost, so the tests record or count the calls to observe the search order and the limit
 * on checks. One test compares those calls with a plain ranking built here from the same generator
 * rows. The last two set the decoder beside belief propagation, first on frames that the latter
 * fails on and then from several threads at once.
 */
#include "qv/ldpc.hpp"

#include "ldpc_test_codewords.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace qv {
namespace {

using testing::random_codeword;
using testing::soft_values;

// Accepting at once makes osd_decode return its cheapest candidate other than the all-zero word.
const OsdAccept accept_any = [](const Codeword174&) { return true; };

// Bit k of a packed row sits at position k % 64 of word k / 64, so bit 100 is bit 36 of word 1.
Codeword174 bits_of(const BitRow174& row) {
    Codeword174 bits;
    for (std::size_t k = 0; k < LDPC_N; ++k) bits[k] = (row[k / 64] >> (k % 64)) & 1u;
    return bits;
}

TEST(OsdDecode, ReturnsACodewordItIsGivenAtDistanceZero) {
    std::mt19937 rng(21);
    const Codeword174 codeword = random_codeword(rng);
    const auto result = osd_decode(soft_values(codeword, 3.0f), 2, 3, accept_any);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->codeword, codeword);
    EXPECT_EQ(result->distance, 0.0f);
}

// Magnitudes grow from 1.00 at bit 0 to 2.73 at bit 173 and add up to about 324.51. The wrong bits
// 3 and 20 weigh 1.03 and 1.20, so the distance is about 2.23 / 324.51 = 0.0069. The comparison is
// exact, so a decoder that added the floats in another order could round differently and fail
// here.
TEST(OsdDecode, DistanceIsTheDisagreeingReliabilityOverTheTotal) {
    std::mt19937 rng(22);
    const Codeword174 codeword = random_codeword(rng);
    std::array<float, LDPC_N> soft;
    float total = 0.0f;
    for (std::size_t k = 0; k < LDPC_N; ++k) {
        soft[k] = (codeword[k] ? 1.0f : -1.0f) * (1.0f + 0.01f * static_cast<float>(k));
        total += std::fabs(soft[k]);
    }
    // Two wrong decisions among the less reliable positions.
    soft[3] = -soft[3];
    soft[20] = -soft[20];
    const auto result = osd_decode(soft, 2, 3, accept_any);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->codeword, codeword);
    EXPECT_EQ(result->distance, (std::fabs(soft[3]) + std::fabs(soft[20])) / total);
}

TEST(OsdDecode, SkipsTheAllZeroWordButCountsItAsExamined) {
    std::array<float, LDPC_N> soft;
    soft.fill(-2.0f);
    soft[100] = 0.1f;  // the all-zero word is the closest
    int examined = 0;
    const OsdAccept count = [&](const Codeword174&) { return ++examined, true; };
    // With one check allowed, the all-zero word uses it up: the callback is never called and there
    // is no result. A second check reaches the next candidate, which is accepted.
    EXPECT_FALSE(osd_decode(soft, 1, 1, count));
    EXPECT_EQ(examined, 0);
    const auto result = osd_decode(soft, 1, 2, count);
    ASSERT_TRUE(result);
    EXPECT_EQ(examined, 1);
    EXPECT_GT(result->distance, 0.0f);
}

TEST(OsdDecode, ExaminesAtMostMaxChecksCandidates) {
    std::mt19937 rng(23);
    const auto llr = testing::noisy_llr(random_codeword(rng), 1.0, rng);
    for (int checks : {1, 3, 40}) {
        int examined = 0;
        // Rejecting every candidate makes the search run to its limit. The counts match exactly
        // only while the all-zero word is not among the leading candidates, since it uses a check
        // without reaching the callback.
        EXPECT_FALSE(osd_decode(llr, 2, checks, [&](const Codeword174&) { return ++examined, false; }));
        EXPECT_EQ(examined, checks);
    }
}

// With every soft value 0 all costs tie: the candidates come in creation order, the basis is
// positions 0-90 (ties enter in ascending position order), c0 is the skipped all-zero word
// and any result has distance 1.
TEST(OsdDecode, ListsEveryCandidateInCreationOrderWhenCostsTie) {
    const std::array<float, LDPC_N> zeros{};
    const auto& rows = generator_rows();
    // Order 1 gives c0 and 91 single flips, 92 in all. Order 2 adds 91 * 90 / 2 = 4095 pairs for
    // 4187, and order 3 adds the 48 * 47 * 46 / 6 = 17296 triples of the last 48 pivots for 21483.
    for (const auto& [order, candidates] : std::vector<std::pair<int, int>>{{1, 92}, {2, 4187}, {3, 21483}}) {
        std::vector<Codeword174> examined;
        // The callback accepts only the last expected candidate, one short of the total because c0
        // is skipped. A shorter list would therefore end without a result.
        const auto result = osd_decode(zeros, order, 100000, [&](const Codeword174& c) {
            examined.push_back(c);
            return examined.size() == static_cast<std::size_t>(candidates - 1);
        });
        ASSERT_TRUE(result) << "order " << order;
        EXPECT_EQ(result->distance, 1.0f);
        ASSERT_EQ(examined.size(), static_cast<std::size_t>(candidates - 1)) << "order " << order;
        for (std::size_t i = 0; i < LDPC_K; ++i)
            EXPECT_EQ(examined[i], bits_of(rows[i])) << "order 1, row " << i;
        if (order >= 2) {
            const BitRow174 pair{rows[0][0] ^ rows[1][0], rows[0][1] ^ rows[1][1], rows[0][2] ^ rows[1][2]};
            // Entries 0 to 90 are the single flips, so entry 91 is the first pair, rows 0 and 1.
            // In the same way the first triple comes at 91 + 4095 = 4186.
            EXPECT_EQ(examined[LDPC_K], bits_of(pair));
        }
        if (order >= 3) {
            // The first triple flips the three most reliable of the 48 least reliable pivots.
            BitRow174 triple{};
            for (std::size_t r : {43u, 44u, 45u})
                for (std::size_t w = 0; w < 3; ++w) triple[w] ^= rows[r][w];
            EXPECT_EQ(examined[4186], bits_of(triple));
        }
    }
}

TEST(OsdDecode, PassesOverCandidatesTheTestRejects) {
    std::mt19937 rng(24);
    const Codeword174 codeword = random_codeword(rng);
    const auto soft = soft_values(codeword, 3.0f);
    int examined = 0;
    // The closest candidate is the sent codeword itself. Turning down the first two leaves the
    // third, which must be another codeword at a positive distance.
    const auto result = osd_decode(soft, 1, 3, [&](const Codeword174&) { return ++examined == 3; });
    ASSERT_TRUE(result);
    EXPECT_EQ(examined, 3);
    EXPECT_NE(result->codeword, codeword);
    EXPECT_GT(result->distance, 0.0f);
}

// The procedure written out plainly: every candidate listed with its cost, then a stable
// sort. Returns the codewords in examination order (the all-zero word included).
std::vector<Codeword174> plain_osd_ranking(const std::array<float, LDPC_N>& llr, int order,
                                           std::size_t count) {
    std::vector<float> reliability(LDPC_N);
    BitRow174 hard{};
    for (std::size_t i = 0; i < LDPC_N; ++i) {
        reliability[i] = std::fabs(llr[i]);
        if (llr[i] > 0) hard[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    std::vector<std::size_t> positions(LDPC_N);
    for (std::size_t i = 0; i < LDPC_N; ++i) positions[i] = i;
    // Stability keeps equally reliable positions in ascending order, which decides the basis when
    // soft values tie.
    std::stable_sort(positions.begin(), positions.end(),
                     [&](std::size_t a, std::size_t b) { return reliability[a] > reliability[b]; });
    // This has to be a copy, because the elimination below rewrites the rows.
    auto rows = generator_rows();
    auto bit = [](const BitRow174& r, std::size_t k) { return (r[k / 64] >> (k % 64)) & 1u; };
    auto xor_into = [](BitRow174& a, const BitRow174& b) {
        for (std::size_t w = 0; w < 3; ++w) a[w] ^= b[w];
    };
    std::vector<std::size_t> pivots;
    for (std::size_t p : positions) {
        const std::size_t w = pivots.size();
        if (w == LDPC_K) break;
        std::size_t r = w;
        while (r < LDPC_K && !bit(rows[r], p)) ++r;
        // No unused row has a 1 here, so this column depends on the pivots already chosen and
        // cannot join the basis.
        if (r == LDPC_K) continue;
        std::swap(rows[r], rows[w]);
        // Clearing the column in the rows above as well as below leaves each pivot bit set in just
        // one row. XORing in row w then flips pivot w and no other pivot.
        for (std::size_t o = 0; o < LDPC_K; ++o)
            if (o != w && bit(rows[o], p)) xor_into(rows[o], rows[w]);
        pivots.push_back(p);
    }
    // c0 is the codeword that agrees with the hard decisions at all 91 pivots; it may differ from
    // them elsewhere.
    BitRow174 c0{};
    for (std::size_t w = 0; w < LDPC_K; ++w)
        if (bit(hard, pivots[w])) xor_into(c0, rows[w]);

    std::vector<std::pair<float, BitRow174>> list;
    auto add = [&](std::vector<std::size_t> flips) {
        BitRow174 c = c0;
        for (std::size_t f : flips) xor_into(c, rows[f]);
        float cost = 0.0f;
        for (std::size_t k = 0; k < LDPC_N; ++k)
            if (bit(c, k) != bit(hard, k)) cost += reliability[k];
        list.emplace_back(cost, c);
    };
    // The order of these calls is the creation order that the stable sort falls back on when costs
    // are equal.
    add({});
    for (std::size_t i = 0; i < LDPC_K; ++i) add({i});
    if (order >= 2)
        for (std::size_t i = 0; i < LDPC_K; ++i)
            for (std::size_t j = i + 1; j < LDPC_K; ++j) add({i, j});
    // Pivots run from most to least reliable, so starting at 43 = 91 - 48 limits triples to the 48
    // least reliable.
    if (order >= 3)
        for (std::size_t i = 43; i < LDPC_K; ++i)
            for (std::size_t j = i + 1; j < LDPC_K; ++j)
                for (std::size_t k = j + 1; k < LDPC_K; ++k) add({i, j, k});
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Codeword174> ranking;
    for (std::size_t n = 0; n < std::min(count, list.size()); ++n) ranking.push_back(bits_of(list[n].second));
    return ranking;
}

TEST(OsdDecode, ExaminesTheSameCodewordsAsThePlainProcedure) {
    std::mt19937 rng(27);
    for (int frame = 0; frame < 6; ++frame) {
        auto llr = testing::noisy_llr(random_codeword(rng), 1.0 + 0.3 * frame, rng);
        // Coarsely quantised soft values make many equal costs, whose order must stay stable.
        if (frame % 2)
            for (float& v : llr) v = std::clamp(std::round(v), -3.0f, 3.0f);
        for (const auto& [order, checks] :
             std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {2, 40}, {3, 3}, {3, 40}}) {
            std::vector<Codeword174> examined;
            osd_decode(llr, order, checks,
                       [&](const Codeword174& c) { return examined.push_back(c), false; });
            auto expected = plain_osd_ranking(llr, order, static_cast<std::size_t>(checks));
            // The ranking is cut to the number of checks before the all-zero word is removed,
            // because the decoder counts that word as a check too.
            std::erase(expected, Codeword174{});
            EXPECT_EQ(examined, expected)
                << "frame " << frame << ", order " << order << ", checks " << checks;
        }
    }
}

// The reason OSD exists: near the threshold it recovers frames that belief propagation
// leaves undecoded or decodes wrongly.
TEST(OsdDecode, RescuesFramesBeliefPropagationCannot) {
    std::mt19937 rng(25);
    int bp_failures = 0, rescued = 0;
    for (int frame = 0; frame < 60; ++frame) {
        const Codeword174 codeword = random_codeword(rng);
        const auto llr = testing::noisy_llr(codeword, 1.5, rng);
        const auto bp = ldpc_decode(llr, 50);
        if (bp && *bp == codeword) continue;
        ++bp_failures;
        const auto osd = osd_decode(llr, 2, 3, accept_any);
        if (osd && osd->codeword == codeword) ++rescued;
    }
    // Without enough failures the rescue count below would say little.
    EXPECT_GE(bp_failures, 10);
    EXPECT_GE(rescued, 3) << "of " << bp_failures << " belief-propagation failures";
}

// Worker threads decode concurrently; run under the thread sanitizer this shows that
// neither decoder nor the shared generator rows keep hidden mutable state.
TEST(OsdDecode, RunsConcurrentlyWithBeliefPropagation) {
    std::mt19937 rng(26);
    const auto llr = testing::noisy_llr(random_codeword(rng), 2.0, rng);
    const auto expected_osd = osd_decode(llr, 2, 3, accept_any);
    const auto expected_bp = ldpc_decode(llr, 50);
    std::vector<std::thread> threads;
    // The elements are int because vector<bool> packs its flags into shared words, and threads
    // writing neighbouring flags would race. Each thread writes its own element, and the vector
    // keeps its size until all are joined.
    std::vector<int> agree(4, 0);
    for (auto& ok : agree) {
        threads.emplace_back([&] {
            const auto osd = osd_decode(llr, 2, 3, accept_any);
            const bool same_osd = osd.has_value() == expected_osd.has_value() &&
                                  (!osd || (osd->codeword == expected_osd->codeword &&
                                            osd->distance == expected_osd->distance));
            ok = same_osd && ldpc_decode(llr, 50) == expected_bp;
        });
    }
    for (auto& t : threads) t.join();
    for (int ok : agree) EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace qv
