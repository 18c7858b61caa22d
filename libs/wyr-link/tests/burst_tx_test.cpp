/*
 * Checks modulate_burst and its building blocks: burst length and level, refused input, training,
 * carrier mapping and header copies. The tests work on clean samples and, where they need the
 * inside of a burst, undo the scaling or run an FFT over one symbol instead of using the receiver.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "link_test_signals.hpp"
#include "wyr/link/burst_tx.hpp"
#include "wyr/link/rng.hpp"

using namespace wyr::link;
using namespace wyr::link::test;

TEST(LinkBurstTx, LengthsFollowTheLevelAndThePayload) {
    const struct {
        std::uint8_t level;
        std::size_t bytes;
    } cases[] = {{0, 0}, {1, 70}, {0, 71}, {2, 1}, {3, 107}, {4, 140}, {5, 4095}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.level) << " " << c.bytes);
        BurstHeader h = header_at(c.level);
        const auto result = modulate_burst(h, payload_bytes(c.bytes));
        const auto& samples = std::get<std::vector<float>>(result);
        EXPECT_EQ(samples.size(), burst_samples(c.level, c.bytes));
        // The header is passed by reference and modulate_burst writes the payload length into it.
        EXPECT_EQ(h.payload_len, c.bytes);
        double energy = 0.0;
        for (const float s : samples) energy += double(s) * s;
        // The rms is 0.2 over the whole burst, so the scale factor varies with the content.
        EXPECT_NEAR(std::sqrt(energy / samples.size()), 0.2, 1e-6);
    }
    // One codeword of 1152 bits on 35 data carriers takes 33 symbols: 11200 + 33 * 320 = 21760.
    EXPECT_EQ(burst_of(1, payload_bytes(70)).size(), 21760u);
    // One byte over 70 starts a second codeword, which doubles the payload to 264 symbols.
    EXPECT_EQ(burst_of(0, payload_bytes(71)).size(), 11200u + 320u * 264u);
}

TEST(LinkBurstTx, RefusesTooLongAPayloadAndAnUnknownLevelWithoutTouchingTheHeader) {
    BurstHeader h = header_at(5);
    h.payload_len = 9;
    // 4095 bytes, used in the length test, is the longest payload; this is one more.
    const auto too_long = modulate_burst(h, payload_bytes(4096));
    EXPECT_EQ(std::get<BurstTxError>(too_long), BurstTxError::PayloadTooLong);
    EXPECT_EQ(h.payload_len, 9);
    for (const std::uint8_t level : {6, 7, 255}) {
        BurstHeader bad = header_at(level);
        EXPECT_EQ(std::get<BurstTxError>(modulate_burst(bad, payload_bytes(10))), BurstTxError::BadLevel);
    }
}

TEST(LinkBurstTx, StartsWithTheTrainingAndIsTheSameEveryTime) {
    const auto a = burst_of(3, payload_bytes(300));
    EXPECT_EQ(a, burst_of(3, payload_bytes(300)));
    // The training is the burst's first 960 samples before the final scaling.
    const auto& training = burst_training_waveform();
    // Any sample of the training that is not zero would do to recover the scale; the first one is
    // not.
    const double scale = a[0] / training[0];
    for (std::size_t i = 0; i < kTrainingSamples; ++i) ASSERT_NEAR(a[i], training[i] * scale, 1e-6) << i;
    // The sync symbol's body repeats after 128 samples (only odd carriers).
    for (std::size_t i = 64; i < 192; ++i) ASSERT_NEAR(training[i], training[i + 128], 1e-9) << i;
}

TEST(LinkBurstTx, MapsPilotsDataAndFillBits) {
    // 36 bits at BPSK: one full symbol and one bit of the next, then 34 fill bits.
    std::vector<std::uint8_t> bits(36, 1);
    const auto symbols = map_burst_symbols(bits, LinkModulation::Bpsk, 32);
    ASSERT_EQ(symbols.size(), 2u);
    LinkSplitMix fill(0x57595220464C4C31ull);
    for (std::size_t s = 0; s < 2; ++s) {
        for (const unsigned w : kPilotCarriers) EXPECT_EQ(symbols[s][w].real(), link_pilot_value(32 + s, w));
    }
    // The 36th bit is a 1, which BPSK sends as -1. It takes the first data carrier of the second
    // symbol.
    EXPECT_EQ(symbols[1][kDataCarriers[0]], Complex(-1.0));
    // The fill bits are drawn one per carrier in carrier order, so the loop must draw in the same
    // order from a fresh generator.
    for (std::size_t i = 1; i < kDataCarriers.size(); ++i) {
        EXPECT_EQ(symbols[1][kDataCarriers[i]].real(), link_random_bit(fill) ? -1.0 : 1.0) << i;
    }
    EXPECT_TRUE(map_burst_symbols({}, LinkModulation::Qam16, 0).empty());

    // 16-QAM: sign bit then inner bit on each axis.
    const std::vector<std::uint8_t> qam = {0, 0, 1, 1};
    const auto q = map_burst_symbols(qam, LinkModulation::Qam16, 0);
    // The pair 00 gives +3 on the real axis and 11 gives -1 on the imaginary one: the first bit is
    // the sign, the second picks the inner point. Dividing by the root of 10 makes the mean power
    // 1.
    EXPECT_NEAR(q[0][1].real(), 3.0 / std::sqrt(10.0), 1e-15);
    EXPECT_NEAR(q[0][1].imag(), -1.0 / std::sqrt(10.0), 1e-15);
}

TEST(LinkBurstTx, TheFourHeaderCopiesDifferOnlyInTheirPilots) {
    const auto burst = burst_of(1, {});
    ASSERT_EQ(burst.size(), 11200u);
    // Demodulate each copy's first symbol from the clean burst and compare the data carriers.
    std::vector<std::array<Complex, kLinkCarriers>> firsts;
    for (std::size_t copy = 0; copy < 4; ++copy) {
        // Skips 3 training symbols, the earlier copies and the 64-sample lead: 1024 for copy 0,
        // 8704 for copy 3.
        const std::size_t at = 320 * (3 + 8 * copy) + 64;
        std::vector<Complex> body(256);
        for (std::size_t i = 0; i < 256; ++i) body[i] = burst[at + i];
        link_fft(body, false);
        std::array<Complex, kLinkCarriers> carriers{};
        // Carrier 0 is FFT bin 13.
        for (std::size_t k = 0; k < kLinkCarriers; ++k) carriers[k] = body[13 + k];
        firsts.push_back(carriers);
    }
    bool pilots_differ = false;
    for (std::size_t copy = 1; copy < 4; ++copy) {
        for (const unsigned d : kDataCarriers) {
            // The header is BPSK, so the sign alone carries the bit and the scale does not matter.
            EXPECT_EQ(firsts[copy][d].real() < 0, firsts[0][d].real() < 0) << copy << " " << d;
        }
        // One differing pilot is enough: pilots follow the symbol number, and some may agree by
        // chance.
        for (const unsigned w : kPilotCarriers) pilots_differ |= (firsts[copy][w].real() < 0) != (firsts[0][w].real() < 0);
    }
    EXPECT_TRUE(pilots_differ);
}
