/*
 * Checks the LDPC(174,91) code from its tables up to belief propagation. The generator and check
 * tables are compared with reference data, then the packed generator rows with the table, and
 * ldpc_parity_errors with single wrong bits. The ldpc_decode tests cover its refusal of the
 * all-zero word, its iteration and stall limits and the posterior sum it can write out. The last
 * tests hold the vectorised tanh and log1p to the standard functions. Noisy frames come from
 * seeded generators, so the thresholds on their counts are repeatable.
 */
#include "qv/ldpc.hpp"

#include "ldpc_test_codewords.hpp"
#include "test_data.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <vector>

namespace qv {
namespace {

using testing::random_codeword;
using testing::soft_values;

TEST(LdpcTables, MatchThePublishedCode) {
    const auto code = testing::load_json("ldpc_174_91.json");
    ASSERT_EQ(code["generator"].size(), LDPC_M);
    ASSERT_EQ(code["checks"].size(), LDPC_M);
    for (std::size_t j = 0; j < LDPC_M; ++j) {
        std::istringstream hex(code["generator"][j].get<std::string>());
        for (std::size_t b = 0; b < 12; ++b) {
            // Starting from 0 gives a row with too few bytes a defined value to compare.
            unsigned value = 0;
            hex >> std::hex >> value;
            EXPECT_EQ(LDPC_GENERATOR[j][b], value) << "generator row " << j << " byte " << b;
        }
        // With 174 bits in three checks each there are 522 entries for 83 * 7 = 581 slots, so the
        // slots left over are compared too.
        for (std::size_t k = 0; k < 7; ++k)
            EXPECT_EQ(LDPC_CHECKS[j][k], code["checks"][j][k].get<unsigned>()) << "check row " << j;
    }
}

TEST(LdpcGeneratorRows, AreSystematicCodewordsOfTheGenerator) {
    const auto& rows = generator_rows();
    for (std::size_t i = 0; i < LDPC_K; ++i) {
        Codeword174 bits;
        for (std::size_t k = 0; k < LDPC_N; ++k) bits[k] = (rows[i][k / 64] >> (k % 64)) & 1u;
        // The first 91 bits of row i repeat the message, which has only bit i set.
        for (std::size_t k = 0; k < LDPC_K; ++k) EXPECT_EQ(bits[k], k == i ? 1 : 0) << "row " << i;
        // Parity bit j is codeword bit 91 + j. The table stores its bytes most significant bit
        // first, unlike the packed rows: message bit 10 is in byte 1, shifted down by 5.
        for (std::size_t j = 0; j < LDPC_M; ++j)
            EXPECT_EQ(bits[LDPC_K + j], (LDPC_GENERATOR[j][i / 8] >> (7 - i % 8)) & 1u) << "row " << i;
        // The third word holds bits 128 to 173, 46 bits, and the 18 above them must stay zero so
        // that whole words can be XORed and compared.
        EXPECT_EQ(rows[i][2] >> (LDPC_N - 128), 0u) << "row " << i;
        EXPECT_EQ(ldpc_parity_errors(soft_values(bits, 1.0f)), 0) << "row " << i;
    }
}

TEST(LdpcParityErrors, CountsEveryCheckOfAFlippedBit) {
    std::mt19937 rng(11);
    const Codeword174 codeword = random_codeword(rng);
    auto soft = soft_values(codeword, 4.0f);
    EXPECT_EQ(ldpc_parity_errors(soft), 0);
    // Every bit lies in three checks.
    for (std::size_t k = 0; k < LDPC_N; ++k) {
        soft[k] = -soft[k];
        EXPECT_EQ(ldpc_parity_errors(soft), 3) << "bit " << k;
        // Undoing the flip keeps one wrong bit at a time; two wrong bits sharing a check would
        // cancel in it.
        soft[k] = -soft[k];
    }
}

TEST(LdpcParityErrors, TreatsZeroAndNanAsBitZero) {
    std::mt19937 rng(12);
    const Codeword174 codeword = random_codeword(rng);
    // Only a 1 bit shows the effect: read as 0 it becomes a wrong decision and breaks its three
    // checks, whereas a 0 bit would leave the count at 0.
    std::size_t one = 0;
    while (!codeword[one]) ++one;
    for (float value : {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        auto soft = soft_values(codeword, 1.0f);
        soft[one] = value;
        EXPECT_EQ(ldpc_parity_errors(soft), 3) << value;
    }
}

// All three values decide every bit as 0. That word satisfies every parity check, so it has to be
// refused explicitly or silence would count as a decode.
TEST(LdpcDecode, ZeroDecisionsGiveNothingAtOnce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float value : {-3.0f, 0.0f, nan}) {
        std::array<float, LDPC_N> soft;
        soft.fill(value);
        EXPECT_FALSE(ldpc_decode(soft, 50)) << value;
    }
}

TEST(LdpcDecode, NeverReturnsTheAllZeroWordItConvergesTo) {
    std::array<float, LDPC_N> soft;
    // The 172 confident zeros outweigh the two weak ones, so the iterations settle on the all-zero
    // word, which must still be refused.
    soft.fill(-5.0f);
    soft[17] = 0.5f;
    soft[140] = 0.5f;
    EXPECT_FALSE(ldpc_decode(soft, 50));
}

// With a limit of 0 the result can only come from testing the channel's own hard decisions first.
TEST(LdpcDecode, ReturnsACodewordBeforeAnyIteration) {
    std::mt19937 rng(13);
    const Codeword174 codeword = random_codeword(rng);
    for (int iterations : {0, 1, 50}) {
        const auto decoded = ldpc_decode(soft_values(codeword, 2.0f), iterations);
        ASSERT_TRUE(decoded) << iterations;
        EXPECT_EQ(*decoded, codeword) << iterations;
    }
}

TEST(LdpcDecode, RepairsAWeakWrongBitInOneIteration) {
    std::mt19937 rng(14);
    const Codeword174 codeword = random_codeword(rng);
    auto soft = soft_values(codeword, 5.0f);
    // The wrong bit has magnitude 0.5 against 5.0 for its neighbours, so its three checks, whose
    // other bits are all right, overrule it in the first iteration.
    soft[60] = codeword[60] ? -0.5f : 0.5f;
    EXPECT_FALSE(ldpc_decode(soft, 0));
    const auto decoded = ldpc_decode(soft, 1);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, codeword);
}

TEST(LdpcDecode, CorrectsNoisyCodewords) {
    std::mt19937 rng(15);
    int decoded_right = 0, decoded_wrong = 0;
    constexpr int frames = 40;
    for (int f = 0; f < frames; ++f) {
        const Codeword174 codeword = random_codeword(rng);
        const auto llr = testing::noisy_llr(codeword, 4.0, rng);
        // A frame that already satisfied every check would pass without any correction.
        ASSERT_GT(ldpc_parity_errors(llr), 0) << "frame " << f << " has no errors to correct";
        if (const auto decoded = ldpc_decode(llr, 50))
            (*decoded == codeword ? decoded_right : decoded_wrong)++;
    }
    // Undecoded frames enter neither count: up to two of the 40 may fail, but none may decode to a
    // wrong codeword.
    EXPECT_EQ(decoded_wrong, 0);
    EXPECT_GE(decoded_right, frames - 2);
}

// A stall limit only gives up on frames that stop improving: frames at the edge of what
// belief propagation corrects (2.2 is about where it fails half the time) decode alike with
// and without it, and pure noise still gives nothing.
TEST(LdpcDecode, StallLimitKeepsTheFramesThatConverge) {
    std::mt19937 rng(16);
    int with_limit = 0, without_limit = 0;
    for (int f = 0; f < 200; ++f) {
        const Codeword174 codeword = random_codeword(rng);
        const auto llr = testing::noisy_llr(codeword, 2.2, rng);
        const auto plain = ldpc_decode(llr, 50);
        const auto limited = ldpc_decode(llr, 50, 15);
        // The limit may lose a decode but never change one, so only frames that it does decode are
        // compared.
        if (limited) {
            EXPECT_EQ(limited, plain) << "frame " << f;
        }
        without_limit += plain.has_value();
        with_limit += limited.has_value();
    }
    // These bounds confirm that the frames really lie at the edge; if nearly all or nearly none
    // decoded, the comparison would show little.
    EXPECT_GT(without_limit, 20) << with_limit;
    EXPECT_LT(without_limit, 180) << with_limit;
    // The limit may cost about one decode in twenty: if 100 frames decode without it, at least 95
    // must with it.
    EXPECT_GE(with_limit, without_limit - without_limit / 20);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    for (int f = 0; f < 50; ++f) {
        std::array<float, LDPC_N> llr;
        for (float& v : llr) v = noise(rng);
        EXPECT_FALSE(ldpc_decode(llr, 50, 15)) << "noise frame " << f;
    }
}

// The far rule gives up sooner only on frames that stay far from every codeword: frames at the
// edge of what belief propagation corrects decode as under the plain rule, while on weak noise,
// which never comes within 25 violated checks, it stops after 6 idle iterations instead of 15.
TEST(LdpcDecode, FarStallGivesUpSoonerOnlyFarFromACodeword) {
    const BpStall plain(15), far(15, 25, 6);
    std::mt19937 rng(18);
    int plain_decodes = 0, far_decodes = 0;
    for (int f = 0; f < 200; ++f) {
        const auto llr = testing::noisy_llr(random_codeword(rng), 2.2, rng);
        const auto with_plain = ldpc_decode(llr, 50, plain);
        const auto with_far = ldpc_decode(llr, 50, far);
        if (with_far) EXPECT_EQ(with_far, with_plain) << "frame " << f;
        plain_decodes += with_plain.has_value();
        far_decodes += with_far.has_value();
    }
    EXPECT_GE(far_decodes, plain_decodes - plain_decodes / 20) << plain_decodes;
    // The iterations a run took: its posterior sum equals that of a run without any stall
    // rule limited to that many.
    const auto iterations = [](const std::array<float, LDPC_N>& llr, BpStall stall) {
        std::array<float, LDPC_N> sum{};
        ldpc_decode(llr, 50, stall, sum.data());
        for (int k = 0; k <= 50; ++k) {
            std::array<float, LDPC_N> limited{};
            ldpc_decode(llr, k, {}, limited.data());
            if (limited == sum) return k;
        }
        return -1;
    };
    std::normal_distribution<float> noise(0.0f, 1.0f);
    int plain_total = 0, far_total = 0;
    for (int f = 0; f < 20; ++f) {
        std::array<float, LDPC_N> llr;
        for (float& v : llr) v = noise(rng);
        const int with_plain = iterations(llr, plain), with_far = iterations(llr, far);
        // The far rule needs 6 idle iterations before it stops, so a noise frame cannot end
        // sooner.
        ASSERT_GE(with_far, 6) << "noise frame " << f;
        EXPECT_LE(with_far, with_plain) << "noise frame " << f;
        plain_total += with_plain;
        far_total += with_far;
    }
    // Multiplying first keeps the integer division accurate: for a plain total of 300, the far
    // total must be under 200.
    EXPECT_LT(far_total, plain_total * 2 / 3) << plain_total;
}

// The posterior sum is only a by-product: decodes come out the same with it, before
// any iteration it holds the channel values themselves, and on a frame belief
// propagation cannot correct, its hard decisions are closer to the codeword than the
// channel values' are.
TEST(LdpcDecode, PosteriorSumLeavesTheDecodeAndGathersEveryIteration) {
    std::mt19937 rng(17);
    int closer = 0, farther = 0;
    for (int f = 0; f < 60; ++f) {
        const Codeword174 codeword = random_codeword(rng);
        const auto llr = testing::noisy_llr(codeword, 1.8, rng);
        std::array<float, LDPC_N> first{};
        ldpc_decode(llr, 0, 0, first.data());
        EXPECT_EQ(first, llr) << "frame " << f;
        std::array<float, LDPC_N> sum{};
        const auto with_sum = ldpc_decode(llr, 50, 15, sum.data());
        EXPECT_EQ(with_sum, ldpc_decode(llr, 50, 15)) << "frame " << f;
        // Only failed frames are counted, since there the sum is all that the run leaves to work
        // with.
        if (with_sum) continue;
        const auto wrong = [&](const std::array<float, LDPC_N>& v) {
            int n = 0;
            // Counts the positions whose hard decision differs from the sent bit. A frame where
            // the sum does no better than the channel values goes to farther.
            for (std::size_t b = 0; b < LDPC_N; ++b) n += (v[b] > 0.0f) != (codeword[b] != 0);
            return n;
        };
        (wrong(sum) < wrong(llr) ? closer : farther)++;
    }
    EXPECT_GT(closer, farther);
}

// Distance in representable floats (both finite, or equal).
std::int64_t ulps_apart(float a, float b) {
    auto ordered = [](float f) {
        const auto bits = std::bit_cast<std::int32_t>(f);
        // As integers, negative floats run backwards. Subtracting them from the minimum turns -0
        // into 0 and the next float below into -1, so neighbours differ by 1 across zero too. The
        // 64-bit type keeps the later difference from overflowing.
        return bits < 0 ? std::int64_t{std::numeric_limits<std::int32_t>::min()} - bits : std::int64_t{bits};
    };
    return std::llabs(ordered(a) - ordered(b));
}

// Every 997th float of [lo, hi] (lo < 0 < hi): from hi down towards zero, then from -0 down to lo.
std::vector<float> float_samples(float lo, float hi) {
    std::vector<float> x;
    // Lowering the bit pattern moves a positive float towards zero. A step past zero gives a
    // negative integer whose bits are a NaN, which fails v > 0 and ends the loop.
    for (float v = hi; v > 0.0f && v >= lo; v = std::bit_cast<float>(std::bit_cast<std::int32_t>(v) - 997))
        x.push_back(v);
    // For negative floats a larger bit pattern means a larger magnitude, so adding walks down from
    // -0 to lo.
    for (float v = -0.0f; v >= lo; v = std::bit_cast<float>(std::bit_cast<std::int32_t>(v) + 997))
        x.push_back(v);
    return x;
}

// Belief propagation's own domains: tanh of half a clamped message, log1p of 2P/(1 - P).
TEST(LdpcElementwise, TanhAndLog1pLieWithinTwoUlpsOfTheExactValue) {
    struct Case {
        const char* name;
        void (*vectorised)(std::span<const float>, std::span<float>);
        double (*exact)(double);
        float lo, hi;
    };
    const Case cases[] = {
        {"tanh", ldpc_tanh, [](double x) { return std::tanh(x); }, -15.0f, 15.0f},
        {"log1p", ldpc_log1p, [](double x) { return std::log1p(x); }, -0.999999f, 2.2e6f},
    };
    // The reference is computed in double and then rounded to float, so its own error hardly
    // counts against the two steps allowed.
    for (const Case& c : cases) {
        const std::vector<float> x = float_samples(c.lo, c.hi);
        std::vector<float> y(x.size());
        c.vectorised(x, y);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_LE(ulps_apart(y[i], static_cast<float>(c.exact(x[i]))), 2) << c.name << "(" << x[i] << ")";
    }
}

TEST(LdpcElementwise, EdgeValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        void (*vectorised)(std::span<const float>, std::span<float>);
        float x, want;
    };
    // The tiny inputs must come back unchanged: forming 1 + 1e-30 in float gives exactly 1 and
    // would lose them. Below -1 log1p is undefined, hence NaN for -2.
    const Case cases[] = {
        // Belief propagation's padding lanes rely on tanh of the largest half message being 1.
        {"tanh", ldpc_tanh, 15.0f, 1.0f},
        {"tanh", ldpc_tanh, -15.0f, -1.0f},
        {"tanh", ldpc_tanh, 1e30f, 1.0f},
        {"tanh", ldpc_tanh, -inf, -1.0f},
        {"tanh", ldpc_tanh, 1e-30f, 1e-30f},
        {"tanh", ldpc_tanh, 0.0f, 0.0f},
        {"log1p", ldpc_log1p, 0.0f, 0.0f},
        {"log1p", ldpc_log1p, -1e-30f, -1e-30f},
        {"log1p", ldpc_log1p, -1.0f, -inf},
        {"log1p", ldpc_log1p, inf, inf},
        {"log1p", ldpc_log1p, 3e38f, std::log1p(3e38f)},
        {"tanh", ldpc_tanh, nan, nan},
        {"log1p", ldpc_log1p, nan, nan},
        {"log1p", ldpc_log1p, -2.0f, nan},
    };
    for (const Case& c : cases) {
        float y = 0.0f;
        c.vectorised(std::span<const float>(&c.x, 1), std::span<float>(&y, 1));
        // NaN compares unequal to itself, so it needs its own test.
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(y)) << c.name << "(" << c.x << ") = " << y;
            continue;
        }
        EXPECT_EQ(y, c.want) << c.name << "(" << c.x << ")";
        // 0 and -0 compare equal, so the sign is checked separately.
        EXPECT_EQ(std::signbit(y), std::signbit(c.want)) << c.name << "(" << c.x << ")";
    }
}

TEST(LdpcElementwise, TakesAnyLengthAndRejectsAMismatchedOutput) {
    std::vector<float> x;
    // Eleven is no multiple of a usual vector width such as 4 or 8, so some elements are left over
    // after the full vectors. Each must equal exactly what a call on that element alone gives.
    for (int i = 0; i < 11; ++i) x.push_back(0.37f * static_cast<float>(i) - 1.5f);
    std::vector<float> all(x.size());
    ldpc_tanh(x, all);
    for (std::size_t i = 0; i < x.size(); ++i) {
        float one = 0.0f;
        ldpc_tanh(std::span<const float>(&x[i], 1), std::span<float>(&one, 1));
        EXPECT_EQ(all[i], one) << i;
    }
    // Ten outputs for eleven inputs must throw instead of writing past the end.
    std::vector<float> shorter(x.size() - 1);
    EXPECT_THROW(ldpc_tanh(x, shorter), std::invalid_argument);
    EXPECT_THROW(ldpc_log1p(x, shorter), std::invalid_argument);
}

}  // namespace
}  // namespace qv
