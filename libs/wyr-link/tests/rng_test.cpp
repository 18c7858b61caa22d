/*
 * Checks the pseudo-random material that both ends of a link must generate identically: the
 * generator, the interleaver and the two training symbols. The training test replays the draws
 * from the same seeds, so the order and number of draws matter as much as the seeds.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "wyr/link/air_format.hpp"
#include "wyr/link/burst_tx.hpp"
#include "wyr/link/rng.hpp"

using namespace wyr::link;

TEST(LinkSplitMix, FollowsThePublishedSequence) {
    LinkSplitMix generator(0);
    EXPECT_EQ(generator.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(generator.next(), 0x6E789E6AA1B965F4ull);
    LinkSplitMix again(0);
    EXPECT_EQ(link_random_bit(again), 1u);  // the first output's low bit, not the state's
}

TEST(LinkInterleaver, IsAFixedPermutationThatDeinterleavingUndoes) {
    for (const std::size_t n : {0u, 1u, 2u, 3u, 288u, 1152u, 2304u}) {
        SCOPED_TRACE(n);
        const auto perm = link_interleave_permutation(n);
        EXPECT_EQ(perm, link_interleave_permutation(n));
        // Sorted, the permutation must read 0 to n - 1, which proves that each index occurs
        // exactly once and no bit is lost or doubled. Sizes 0 and 1 are the degenerate cases.
        auto sorted = perm;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::uint32_t> identity(n);
        std::iota(identity.begin(), identity.end(), 0u);
        EXPECT_EQ(sorted, identity);

        std::vector<std::uint8_t> bits(n);
        for (std::size_t i = 0; i < n; ++i) bits[i] = static_cast<std::uint8_t>((i * 7 + i / 3) & 1u);
        const auto mixed = link_interleave(bits);
        // perm[j] names the source of output j, not the destination of input j; swapping the two
        // would give the inverse mapping.
        for (std::size_t j = 0; j < n; ++j) ASSERT_EQ(mixed[j], bits[perm[j]]);
        const std::vector<float> soft(mixed.begin(), mixed.end());
        const auto restored = link_deinterleave(soft);
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(restored[i], static_cast<float>(bits[i]));
    }
    const auto perm = link_interleave_permutation(1152);
    EXPECT_FALSE(std::is_sorted(perm.begin(), perm.end()));
}

TEST(LinkTraining, SignsComeFromSuccessiveDrawsOfTheirSeeds) {
    const CarrierVector sync = burst_sync_symbol();
    LinkSplitMix sync_draws(kSeedSync);
    for (std::size_t w = 0; w < kLinkCarriers; ++w) {
        // Even carriers stay empty and use up no draw, so carrier 1 takes the first bit and
        // carrier 3 the second. A drawn 1 means a negative sign.
        if (w % 2 == 0) {
            EXPECT_EQ(sync[w], Complex(0.0)) << w;
        } else {
            EXPECT_EQ(sync[w].real(), link_random_bit(sync_draws) ? -std::sqrt(2.0) : std::sqrt(2.0)) << w;
        }
    }
    const CarrierVector reference = burst_reference_symbol();
    LinkSplitMix reference_draws(kSeedReference);
    // Only 42 signs are drawn; the last carrier, 42, is fixed at +1.
    for (std::size_t w = 0; w + 1 < kLinkCarriers; ++w) {
        EXPECT_EQ(reference[w].real(), link_random_bit(reference_draws) ? -1.0 : 1.0) << w;
    }
    EXPECT_EQ(reference[42], Complex(1.0));
    // Both symbols use both signs: a seed that drew one sign only would make a poor training.
    EXPECT_TRUE(std::any_of(sync.begin(), sync.end(), [](Complex c) { return c.real() < 0; }));
    EXPECT_TRUE(std::any_of(reference.begin(), reference.end(), [](Complex c) { return c.real() < 0; }));
}
