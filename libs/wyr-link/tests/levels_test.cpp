/*
 * Checks the table of six link levels and the burst-size arithmetic built on it. The table test
 * fixes modulation, repeats and codeword bytes; the other two go from a duration to the bytes that
 * fit, and from a byte count to samples.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "wyr/link/levels.hpp"

using namespace wyr::link;

TEST(LinkLevels, TheTableWordsSayCodeModulationAndRepeats) {
    const struct {
        bool r34;
        LinkModulation modulation;
        unsigned repeats;
        unsigned bytes;
    } expected[] = {
        {false, LinkModulation::Bpsk, 4, 70}, {false, LinkModulation::Bpsk, 1, 70}, {false, LinkModulation::Qpsk, 1, 70},
        {true, LinkModulation::Qpsk, 1, 106}, {false, LinkModulation::Qam16, 1, 70}, {true, LinkModulation::Qam16, 1, 106},
    };
    for (unsigned level = 0; level < 6; ++level) {
        const LinkLevel l = kLinkLevels[level];
        EXPECT_EQ(l.number(), level);
        EXPECT_EQ(l.uses_r34(), expected[level].r34);
        EXPECT_EQ(l.modulation(), expected[level].modulation);
        EXPECT_EQ(l.repeats(), expected[level].repeats);
        EXPECT_EQ(l.codeword_bytes(), expected[level].bytes);
        // Two bytes of each code block are not payload: k = 576 gives 72 - 2 = 70, k = 864 gives
        // 108 - 2 = 106.
        EXPECT_EQ(l.codeword_bytes(), l.code().k / 8 - 2);
    }
}

TEST(LinkLevels, CapacityPerDuration) {
    // Only whole codewords count, so 3 s holds none at level 0. However long the burst, capacity
    // stops at the last whole codeword within 4095 bytes: 58 * 70 = 4060 or 38 * 106 = 4028.
    const struct {
        double seconds;
        std::array<std::size_t, 6> bytes;
    } cases[] = {
        {6.0, {70, 350, 770, 1166, 1610, 2438}},
        {9.6, {140, 630, 1330, 2014, 2730, 4028}},
        {13.0, {210, 910, 1890, 2862, 3780, 4028}},
        {3.0, {0, 140, 280, 424, 630, 954}},
        {0.0, {0, 0, 0, 0, 0, 0}},
        {-1.0, {0, 0, 0, 0, 0, 0}},
        {NAN, {0, 0, 0, 0, 0, 0}},
        {1e300, {4060, 4060, 4060, 4028, 4060, 4028}},
    };
    for (const auto& c : cases) {
        for (unsigned level = 0; level < 6; ++level) {
            EXPECT_EQ(burst_capacity(kLinkLevels[level], c.seconds), c.bytes[level]) << c.seconds << " s, level " << level;
        }
    }
}

TEST(LinkLevels, BurstLengthsInSamples) {
    // A burst is 11200 fixed samples plus 320 per payload symbol: 11200 + 33 * 320 = 21760. An
    // empty payload or an unknown level leaves the fixed part alone.
    const struct {
        std::uint8_t level;
        std::uint64_t bytes;
        std::size_t samples;
    } cases[] = {
        {0, 1, 53440}, {1, 1, 21760}, {2, 1, 16640}, {3, 1, 16640}, {4, 1, 14080}, {5, 1, 14080},
        {1, 70, 21760}, {1, 71, 32320}, {0, 71, 11200 + 320 * 264}, {5, 4095, 113920},
        {0, 0, 11200}, {5, 0, 11200}, {6, 100, 11200}, {255, 1, 11200},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(burst_samples(c.level, c.bytes), c.samples) << int(c.level) << " " << c.bytes;
    }
    EXPECT_EQ(burst_payload_symbols(kLinkLevels[0], 1), 132u);
    EXPECT_EQ(burst_payload_symbols(kLinkLevels[1], 70), 33u);
    EXPECT_EQ(burst_payload_symbols(kLinkLevels[1], 71), 66u);
    EXPECT_EQ(burst_payload_symbols(kLinkLevels[5], 4095), 321u);
}
