#include "qv/ldpc.hpp"

#include "ldpc_test_codewords.hpp"
#include "test_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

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
            unsigned value = 0;
            hex >> std::hex >> value;
            EXPECT_EQ(LDPC_GENERATOR[j][b], value) << "generator row " << j << " byte " << b;
        }
        for (std::size_t k = 0; k < 7; ++k)
            EXPECT_EQ(LDPC_CHECKS[j][k], code["checks"][j][k].get<unsigned>()) << "check row " << j;
    }
}

TEST(LdpcGeneratorRows, AreSystematicCodewordsOfTheGenerator) {
    const auto& rows = generator_rows();
    for (std::size_t i = 0; i < LDPC_K; ++i) {
        Codeword174 bits;
        for (std::size_t k = 0; k < LDPC_N; ++k) bits[k] = (rows[i][k / 64] >> (k % 64)) & 1u;
        for (std::size_t k = 0; k < LDPC_K; ++k) EXPECT_EQ(bits[k], k == i ? 1 : 0) << "row " << i;
        for (std::size_t j = 0; j < LDPC_M; ++j)
            EXPECT_EQ(bits[LDPC_K + j], (LDPC_GENERATOR[j][i / 8] >> (7 - i % 8)) & 1u) << "row " << i;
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
        soft[k] = -soft[k];
    }
}

TEST(LdpcParityErrors, TreatsZeroAndNanAsBitZero) {
    std::mt19937 rng(12);
    const Codeword174 codeword = random_codeword(rng);
    std::size_t one = 0;
    while (!codeword[one]) ++one;
    for (float value : {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN()}) {
        auto soft = soft_values(codeword, 1.0f);
        soft[one] = value;
        EXPECT_EQ(ldpc_parity_errors(soft), 3) << value;
    }
}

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
    soft.fill(-5.0f);
    soft[17] = 0.5f;
    soft[140] = 0.5f;
    EXPECT_FALSE(ldpc_decode(soft, 50));
}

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
        ASSERT_GT(ldpc_parity_errors(llr), 0) << "frame " << f << " has no errors to correct";
        if (const auto decoded = ldpc_decode(llr, 50)) (*decoded == codeword ? decoded_right : decoded_wrong)++;
    }
    EXPECT_EQ(decoded_wrong, 0);
    EXPECT_GE(decoded_right, frames - 2);
}

}  // namespace
}  // namespace qv
