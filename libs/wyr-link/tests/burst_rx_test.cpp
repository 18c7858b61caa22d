/*
 * Sends bursts through receive_burst and find_bursts and checks the start, offset, header and
 * payload that come back. A typical test builds a burst, places it in a longer block, may shift,
 * clip or overwrite it, and passes a hint of expected start and tolerance in samples. The helpers
 * unpack the result variant so that a wrong outcome is recorded as a test failure instead of an
 * exception. Other tests cover hostile hints, short blocks, close candidates, failed codewords and
 * use from several threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "link_test_signals.hpp"
#include "wyr/link/bits.hpp"
#include "wyr/link/burst_rx.hpp"
#include "wyr/link/rng.hpp"

using namespace wyr::link;
using namespace wyr::link::test;

namespace {

// On an error it records the failure with the error's number and hands back an empty BurstRx, so
// the test's remaining checks still run; a bare std::get would throw.
BurstRx received(const std::variant<BurstRx, BurstRxError>& result) {
    if (const auto* error = std::get_if<BurstRxError>(&result)) {
        ADD_FAILURE() << "receive_burst failed with " << static_cast<int>(*error);
        return {};
    }
    return std::get<BurstRx>(result);
}

// "1" per good codeword, "0" per bad one (gtest cannot print a vector<bool>).
std::string flags(const BurstRx rx) {
    std::string out;
    for (const bool ok : rx.codeword_ok) out += ok ? '1' : '0';
    return out;
}

// If the burst was received after all, the failure is recorded first and a value-initialised error
// returned. That value may equal a real enumerator, so the check inside is what counts.
BurstRxError error_of(const std::variant<BurstRx, BurstRxError>& result) {
    EXPECT_TRUE(std::holds_alternative<BurstRxError>(result));
    return std::holds_alternative<BurstRxError>(result) ? std::get<BurstRxError>(result) : BurstRxError{};
}

// A level-1 burst of two codewords whose second CRC is wrong: the sender's steps, with the one
// fault that modulate_burst never makes.
std::vector<float> burst_with_bad_crc_in_second_codeword(const std::vector<std::uint8_t>& payload) {
    // The real burst supplies training and header, so the payload must be 140 bytes long: the
    // header then announces the two codewords built below.
    const auto real = burst_of(1, payload);
    // Recovers the factor modulate_burst applied to the whole burst, so that the symbols built
    // here get the same level as the copied part.
    const double scale = real[0] / burst_training_waveform()[0];
    std::vector<std::uint8_t> coded;
    for (std::size_t c = 0; c < 2; ++c) {
        std::vector<std::uint8_t> bytes(payload.begin() + 70 * c, payload.begin() + 70 * (c + 1));
        // Flips one CRC bit before the encoding, so the parity fits the wrong CRC and the LDPC
        // decoder has nothing to correct.
        const std::uint16_t crc = crc16(bytes) ^ (c == 1 ? 0x0100 : 0);
        bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
        bytes.push_back(static_cast<std::uint8_t>(crc));
        // 70 data bytes and 2 CRC bytes, high byte first, make the 576 bits of one codeword.
        const auto word = link_ldpc_encode(r12_code(), bytes_to_bits(bytes));
        coded.insert(coded.end(), word.begin(), word.end());
    }
    std::vector<float> out(real.begin(), real.begin() + kBurstFixedSamples);
    // Both codewords are interleaved together, as one run of bits. Numbering starts at 32 because
    // the four header copies of 8 symbols come first, and the pilots depend on the symbol number.
    for (const auto& symbol : map_burst_symbols(link_interleave(coded), LinkModulation::Bpsk, 32)) {
        for (const double v : ofdm_symbol(symbol)) out.push_back(static_cast<float>(v * scale));
    }
    return out;
}

}  // namespace

TEST(LinkBurstRx, EveryLevelComesBackFromACleanBlock) {
    for (std::uint8_t level = 0; level < 6; ++level) {
        SCOPED_TRACE(int(level));
        // Two codewords, the second one short; a single one at level 0, whose bursts are long.
        const std::size_t bytes = level == 0 ? 60 : 2 * kLinkLevels[level].codeword_bytes() - 10;
        const auto payload = payload_bytes(bytes, level);
        const auto block = placed(burst_of(level, payload), 1000, 1000 + burst_samples(level, bytes) + 500);
        const auto starts = find_bursts(block, 3);
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(starts[0], 1000u);
        const BurstRx rx = received(receive_burst(block, {1000, 300}));
        EXPECT_EQ(rx.start, 1000u);
        EXPECT_NEAR(rx.offset_hz, 0.0, 0.5);
        EXPECT_GT(rx.snr_db, 30.0);
        // modulate_burst fills in payload_len itself, so the expected header needs it set by hand.
        EXPECT_EQ(rx.header, [&] { BurstHeader h = header_at(level); h.payload_len = static_cast<std::uint16_t>(bytes); return h; }());
        EXPECT_EQ(rx.payload, payload);
        EXPECT_EQ(flags(rx), level == 0 ? "1" : "11");
    }
}

TEST(LinkBurstRx, FindsTheOffsetOfAShiftedNoisyBurst) {
    const auto payload = payload_bytes(200, 9);
    // None of these is a multiple of 5 Hz, the step of the coarse search, so an error below 0.5 Hz
    // needs the finer estimate as well. All lie inside the search range of -55 to 55 Hz.
    for (const double hz : {23.0, -41.0, 52.0}) {
        SCOPED_TRACE(hz);
        auto block = shifted(placed(burst_of(2, payload), 2000, 2000 + burst_samples(2, 200) + 2000), hz);
        add_noise(block, 0.05, 3);
        // The hint is 100 samples late on purpose; the tolerance of 600 still covers the true
        // start.
        const BurstRx rx = received(receive_burst(block, {2100, 600}));
        EXPECT_EQ(rx.start, 2000u);
        EXPECT_NEAR(rx.offset_hz, hz, 0.5);
        EXPECT_EQ(rx.payload, payload);
    }
}

TEST(LinkBurstRx, BlocksTooShortOrWithoutABurstFail) {
    const auto burst = burst_of(1, {});
    std::vector<float> exact(burst.begin(), burst.end());
    exact.resize(kMinBurstBlock - 1);
    EXPECT_EQ(error_of(receive_burst(exact, {0, 100})), BurstRxError::Truncated);
    // One more sample, a zero, reaches the minimum length, and the same burst now decodes.
    exact.resize(kMinBurstBlock, 0.0f);
    EXPECT_EQ(received(receive_burst(exact, {0, 100})).start, 0u);

    // A payload that runs past the block's end.
    const auto long_burst = burst_of(1, payload_bytes(700));
    // Training and header end at sample 11200 and survive the cut. The 700 bytes need ten
    // codewords, 330 symbols of 320 samples, so only the payload is missing.
    const std::vector<float> cut(long_burst.begin(), long_burst.begin() + 20000);
    EXPECT_EQ(error_of(receive_burst(cut, {0, 10})), BurstRxError::Truncated);

    std::vector<float> noise(30000, 0.0f);
    add_noise(noise, 0.1, 5);
    EXPECT_TRUE(find_bursts(noise, 3).empty());
    // Over 23 x 9601 trials noise can pass the sync threshold; then its header does not decode.
    EXPECT_TRUE(std::holds_alternative<BurstRxError>(receive_burst(noise, {5000, 4800})));
    // Silence has no energy to correlate with, so the error is exactly NoSync, unlike with noise.
    EXPECT_EQ(error_of(receive_burst(std::vector<float>(30000, 0.0f), {5000, 4800})), BurstRxError::NoSync);
    EXPECT_TRUE(find_bursts(std::vector<float>(1279, 0.1f), 3).empty());
}

TEST(LinkBurstRx, AnyHintAndAnySamplesGiveAnAnswer) {
    const auto block = placed(burst_of(4, payload_bytes(20)), 500, 20000);
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const std::int64_t small = std::numeric_limits<std::int64_t>::min();
    // Start plus or minus tolerance would overflow 64 bits for several of these, so the receiver
    // has to limit the window without computing such sums. An error is an accepted answer here,
    // but a burst, if reported, must be the one at 500.
    for (const BurstSearchHint hint : {BurstSearchHint{-5000, 100}, BurstSearchHint{big, big}, BurstSearchHint{small, big},
                                       BurstSearchHint{500, -1}, BurstSearchHint{big, 0}}) {
        const auto result = receive_burst(block, hint);
        if (std::holds_alternative<BurstRx>(result)) {
            EXPECT_EQ(std::get<BurstRx>(result).start, 500u);
        }
    }
    // A window from 0 with the largest tolerance covers the whole block, so this one has to
    // succeed.
    EXPECT_EQ(received(receive_burst(block, {0, big})).start, 500u);

    // NaN and infinities count as silence; a clipped block still decodes.
    auto broken = block;
    for (std::size_t i = 0; i < broken.size(); i += 97) broken[i] = std::numeric_limits<float>::quiet_NaN();
    broken[3] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(received(receive_burst(broken, {500, 300})).payload, payload_bytes(20));
    auto clipped = block;
    // The burst has an rms of 0.2, so times 4 it is 0.8 and the limit of 0.5 cuts deep into it.
    for (float& v : clipped) v = std::clamp(v * 4.0f, -0.5f, 0.5f);
    EXPECT_EQ(received(receive_burst(clipped, {500, 300})).payload, payload_bytes(20));
}

TEST(LinkBurstRx, KeepsOnlyTheStrongerOfTwoCandidatesWithin640Samples) {
    const auto burst = burst_of(1, {});
    // 640 is the last distance at which the weaker candidate is dropped, 641 the first at which it
    // stays.
    for (const std::size_t gap : {640u, 641u}) {
        SCOPED_TRACE(gap);
        std::vector<float> block(30000, 0.0f);
        // Only the training is copied, as find_bursts needs no header. The second copy has 0.8 of
        // the amplitude and overlaps the first, since both gaps are shorter than the 960 samples
        // of training.
        for (std::size_t i = 0; i < kTrainingSamples; ++i) {
            block[1000 + i] += burst[i];
            block[1000 + gap + i] += 0.8f * burst[i];
        }
        const auto starts = find_bursts(block, 3);
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(starts[0], 1000u);
        // Compares two truths: the second start is listed exactly when the gap is 641.
        EXPECT_EQ(starts.size() >= 2 && starts[1] == 1000 + gap, gap == 641u);
    }
}

TEST(LinkBurstRx, EmptyPayloadWipedHeaderCopyAndABadCodeword) {
    const auto empty = placed(burst_of(3, {}), 700, 14000);
    const BurstRx none = received(receive_burst(empty, {700, 300}));
    EXPECT_TRUE(none.payload.empty());
    EXPECT_TRUE(none.codeword_ok.empty());

    // Interference over the whole second header copy: the other three carry it.
    auto wiped = placed(burst_of(1, payload_bytes(140)), 700, 700 + burst_samples(1, 140) + 300);
    std::vector<float> loud(320 * 8, 0.0f);
    add_noise(loud, 1.0, 8);
    // Header copies begin after the 3 training symbols and last 8 symbols each, so the second
    // starts at symbol 3 + 8 = 11. The samples are replaced, not added to, and nothing of that
    // copy is left.
    for (std::size_t i = 0; i < loud.size(); ++i) wiped[700 + 320 * 11 + i] = loud[i];
    EXPECT_EQ(received(receive_burst(wiped, {700, 300})).payload, payload_bytes(140));

    // The second codeword carries a wrong CRC under a valid LDPC word: it decodes, fails its
    // check, and comes back as zeros while the first stays.
    const auto good = payload_bytes(140, 4);
    const auto air = placed(burst_with_bad_crc_in_second_codeword(good), 700, 700 + burst_samples(1, 140) + 300);
    const BurstRx rx = received(receive_burst(air, {700, 300}));
    EXPECT_EQ(flags(rx), "10");
    // The failed codeword keeps its 70 bytes of room, so bytes of later codewords would stay at
    // their offsets.
    ASSERT_EQ(rx.payload.size(), 140u);
    EXPECT_TRUE(std::equal(good.begin(), good.begin() + 70, rx.payload.begin()));
    EXPECT_EQ(std::vector<std::uint8_t>(rx.payload.begin() + 70, rx.payload.end()), std::vector<std::uint8_t>(70, 0));
}

// Under ThreadSanitizer: the training and the codes are built once, whichever thread comes first.
TEST(LinkBurstRx, ThreadsModulateAndReceiveAtOnceFromTheFirstCallOn) {
    std::vector<std::thread> threads;
    // Holds int and not bool because vector<bool> packs its elements, and threads writing
    // neighbouring ones would race. The size is fixed before the threads start, so no write moves
    // the storage.
    std::vector<int> decoded(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each thread uses its own level, 0 to 3, and its own payload, so results mixed up
            // between threads would show.
            const auto payload = payload_bytes(30, static_cast<std::uint32_t>(t));
            const auto block = placed(burst_of(static_cast<std::uint8_t>(t), payload), 400, 400 + burst_samples(t, 30) + 200);
            const auto result = receive_burst(block, {400, 50});
            decoded[t] = std::holds_alternative<BurstRx>(result) && std::get<BurstRx>(result).payload == payload;
        });
    }
    // The results may be read only after all threads have been joined.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(decoded, std::vector<int>(4, 1));
}
