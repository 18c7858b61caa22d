// FT4 coarse candidate search.
#include "qv/ft4.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "ft4_test_slots.hpp"

namespace qv {
namespace {

using ft4_testing::make_slot;

constexpr double kBinHz = 12000.0 / 1152.0;

TEST(Ft4CandidateSearch, FindsASignalNearItsBinAndStart) {
    const auto slot = make_slot({{"CQ K1ABC FN42", 1234.0, 0.2, -8.0}}, 4u);
    Ft4CandidateSearch search;
    const auto candidates = search.search(slot, 100.0, 4000.0, 60);
    ASSERT_FALSE(candidates.empty());
    EXPECT_LE(candidates.size(), 60u);
    EXPECT_NEAR(candidates[0].freq_hz, 1234.0, kBinHz);
    EXPECT_NEAR(static_cast<double>(candidates[0].start), 0.7 * 12000.0, 144.0);
    EXPECT_TRUE(
        std::is_sorted(candidates.begin(), candidates.end(),
                       [](const Ft4Candidate& a, const Ft4Candidate& b) { return a.score > b.score; }));

    const auto fewer = search.search(slot, 100.0, 4000.0, 5);
    ASSERT_EQ(fewer.size(), 5u);
    EXPECT_EQ(fewer[0].freq_hz, candidates[0].freq_hz);
}

TEST(Ft4CandidateSearch, StaysInsideItsWindow) {
    const auto slot = make_slot({{"CQ K1ABC FN42", 1234.0, 0.2, 0.0}}, 4u);
    Ft4CandidateSearch search;
    const auto candidates = search.search(slot, 2000.0, 3000.0, 100);
    for (const Ft4Candidate& c : candidates) {
        EXPECT_GE(c.freq_hz, 2000.0 - kBinHz);
        EXPECT_LE(c.freq_hz, 3000.0);
    }
    EXPECT_TRUE(search.search(slot, 3000.0, 2000.0, 100).empty());
    EXPECT_TRUE(search.search(slot, 100.0, 4000.0, 0).empty());
}

// In a short buffer the last sync blocks of a late signal lie beyond the
// spectrogram; the blocks that fit still find it.
TEST(Ft4CandidateSearch, LateSignalInShortBufferIsScoredOnTheBlocksThatFit) {
    auto slot = make_slot({{"CQ K1ABC FN42", 900.0, 0.0, 0.0}}, std::nullopt);
    slot.resize(30000);
    Ft4CandidateSearch search;
    const auto candidates = search.search(slot, 100.0, 4000.0, 10);
    ASSERT_FALSE(candidates.empty());
    EXPECT_NEAR(candidates[0].freq_hz, 900.0, kBinHz);
    EXPECT_NEAR(static_cast<double>(candidates[0].start), 6000.0, 144.0);
}

// A bin is judged against its neighbours at the same time only: a short
// loud burst two bins above a signal, after the signal's frame, scores
// highest on that bin, but at another time, so the signal keeps its candidate.
TEST(Ft4CandidateSearch, BurstOnANeighbouringBinDoesNotHideASignal) {
    auto slot = make_slot({{"CQ K1ABC FN42", 1000.0, 0.0, -14.0}}, 4u);
    for (std::size_t i = 70000; i < 70000 + 576; ++i)
        slot[i] +=
            static_cast<float>(30.0 * std::sin(2.0 * std::numbers::pi * (1000.0 + 2 * kBinHz) * i / 12000.0));
    Ft4CandidateSearch search;
    const auto candidates = search.search(slot, 100.0, 4000.0, 60);
    EXPECT_TRUE(std::any_of(candidates.begin(), candidates.end(), [](const Ft4Candidate& c) {
        return std::abs(c.freq_hz - 1000.0) <= kBinHz &&
               std::abs(static_cast<double>(c.start) - 6000.0) <= 144.0;
    }));
}

// Bins whose best score is not above 0 never become candidates.
TEST(Ft4CandidateSearch, SilenceGivesNoCandidate) {
    std::vector<float> silence(90000, 0.0f);
    Ft4CandidateSearch search;
    EXPECT_TRUE(search.search(silence, 100.0, 4000.0, 60).empty());
}

}  // namespace
}  // namespace qv
