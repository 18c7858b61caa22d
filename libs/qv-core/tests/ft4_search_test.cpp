// FT4 candidate search and alignment.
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

// Bins whose best score is not above 0 never become candidates.
TEST(Ft4CandidateSearch, SilenceGivesNoCandidate) {
    std::vector<float> silence(90000, 0.0f);
    Ft4CandidateSearch search;
    EXPECT_TRUE(search.search(silence, 100.0, 4000.0, 60).empty());
}

struct AlignCase {
    double freq_error_hz;
    std::int64_t start_error;
};

class Ft4AlignStages : public ::testing::TestWithParam<AlignCase> {};

// The three alignment stages bring a coarse candidate onto a clean signal.
TEST_P(Ft4AlignStages, ConvergeOnACleanSignal) {
    const auto slot = make_slot({{"K1ABC W9XYZ R-09", 1500.0, 0.0, 0.0}}, std::nullopt);
    Ft4Candidate c{1500.0 + GetParam().freq_error_hz, 6000 + GetParam().start_error, 0.0};
    c = ft4_align(slot, c.freq_hz, c.start, 2.5, 2, 12, 6);
    c = ft4_align(slot, c.freq_hz, c.start, 0.8, 2, 4, 3);
    c = ft4_align(slot, c.freq_hz, c.start, 0.3, 1, 2, 2);
    EXPECT_NEAR(c.freq_hz, 1500.0, 0.3);
    EXPECT_NEAR(static_cast<double>(c.start), 6000.0, 2.0);
    EXPECT_GT(c.score, 0.95);
}

INSTANTIATE_TEST_SUITE_P(Offsets, Ft4AlignStages,
                         ::testing::Values(AlignCase{0.0, 0}, AlignCase{4.0, -60}, AlignCase{-5.0, 70},
                                           AlignCase{2.0, 33}));

TEST(Ft4Align, NoiseScoresBelowTheAcceptanceLevel) {
    const auto noise = make_slot({}, 8u);
    for (const double freq : {500.0, 1500.0, 2500.0}) {
        const Ft4Candidate c = ft4_align(noise, freq, 6000, 2.5, 2, 12, 6);
        EXPECT_GT(c.score, 0.45);
        EXPECT_LT(c.score, Ft4Params{}.min_align_score);
    }
}

TEST(Ft4Align, PureToneScoresNearOne) {
    std::vector<float> tone(90000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 12000.0));
    EXPECT_GT(ft4_align(tone, 1000.0, 6000, 2.5, 2, 12, 6).score, 0.99);
}

// A signal that began before the buffer is aligned to a negative start; the
// missing samples count as zeros.
TEST(Ft4Align, StartMayMoveBeforeTheBuffer) {
    const auto slot = make_slot({{"CQ K1ABC FN42", 800.0, -0.5 - 40.0 / 12000.0, 0.0}}, std::nullopt);
    const Ft4Candidate c = ft4_align(slot, 800.0, 0, 2.5, 2, 12, 6);
    EXPECT_EQ(c.start, -36);
    EXPECT_EQ(c.freq_hz, 800.0);
    const Ft4Candidate fine = ft4_align(slot, c.freq_hz, c.start, 0.8, 2, 4, 3);
    EXPECT_LT(fine.start, 0);
    EXPECT_NEAR(static_cast<double>(fine.start), -40.0, 4.0);
}

TEST(Ft4Align, TiesKeepTheFirstGridPoint) {
    std::vector<float> silence(90000, 0.0f);
    const Ft4Candidate c = ft4_align(silence, 1000.0, 6000, 2.5, 2, 12, 6);
    EXPECT_EQ(c.freq_hz, 1000.0 - 5.0);
    EXPECT_EQ(c.start, 6000 - 72);
    EXPECT_EQ(c.score, 0.0);
}

}  // namespace
}  // namespace qv
