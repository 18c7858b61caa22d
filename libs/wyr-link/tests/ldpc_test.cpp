/*
 * Checks the four LDPC codes of the link: their structure, encoding, decoding and construction on
 * first use. Words hold one bit per byte with the information in front. Encoded words are turned
 * into log-likelihood ratios, damaged where needed, and decoded again. Random input comes from
 * fixed seeds, so the iteration results can be repeated.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "wyr/link/ldpc.hpp"

using namespace wyr::link;

namespace {

struct NamedCode {
    const char* name;
    // A function and not a reference, so that filling the table builds no code; each is built when
    // first asked for.
    const LinkLdpcCode& (*get)();
    // The length of a whole word and the number of information bits in it.
    unsigned n, k;
};
const NamedCode kCodes[] = {
    {"BCN", bcn_code, 288, 144}, {"HDR", hdr_code, 256, 128}, {"R12", r12_code, 1152, 576}, {"R34", r34_code, 1152, 864}};

std::vector<std::uint8_t> random_bits(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bits(n);
    for (auto& b : bits) b = static_cast<std::uint8_t>(rng() & 1u);
    return bits;
}

// A positive ratio means 0 and a negative one means 1; the magnitude is how sure the receiver is.
std::vector<float> clean_llrs(const std::vector<std::uint8_t>& word, float magnitude) {
    std::vector<float> llrs(word.size());
    for (std::size_t i = 0; i < word.size(); ++i) llrs[i] = word[i] ? -magnitude : magnitude;
    return llrs;
}

}  // namespace

TEST(LinkLdpc, EveryCodeHasItsSizeAndTheDegreesTheEncoderReliesOn) {
    for (const auto& c : kCodes) {
        SCOPED_TRACE(c.name);
        const LinkLdpcCode& code = c.get();
        EXPECT_EQ(code.spec.name, c.name);
        EXPECT_EQ(code.n, c.n);
        EXPECT_EQ(code.k, c.k);
        // There are n - k checks and one entry more, which marks the end of the last check's list.
        EXPECT_EQ(code.check_start.size(), code.n - code.k + 1);
        const unsigned z = code.spec.z;
        for (unsigned v = 0; v < code.n; ++v) {
            const unsigned degree = code.variable_start[v + 1] - code.variable_start[v];
            // Information bits take part in three checks, parity bits in two, and the last z
            // parity bits in one.
            const unsigned expected = v < code.k ? 3 : (v >= code.n - z ? 1 : 2);
            ASSERT_EQ(degree, expected) << "variable " << v;
        }
    }
}

TEST(LinkLdpc, EncodedWordsSatisfyEveryCheckAndKeepTheInformationInFront) {
    for (const auto& c : kCodes) {
        SCOPED_TRACE(c.name);
        const LinkLdpcCode& code = c.get();
        const auto zero = link_ldpc_encode(code, std::vector<std::uint8_t>(code.k, 0));
        // The code is linear, so zero information must give the zero word.
        EXPECT_EQ(zero, std::vector<std::uint8_t>(code.n, 0));
        for (std::uint32_t seed = 1; seed <= 5; ++seed) {
            const auto info = random_bits(code.k, seed);
            auto word = link_ldpc_encode(code, info);
            ASSERT_EQ(word.size(), code.n);
            EXPECT_TRUE(std::equal(info.begin(), info.end(), word.begin()));
            EXPECT_TRUE(link_ldpc_checks_ok(code, word));
            // The position, 7 to 35, lies within the information part. Each bit there is in three
            // checks, so one flip must be noticed.
            word[seed * 7] ^= 1;
            EXPECT_FALSE(link_ldpc_checks_ok(code, word));
        }
    }
}

TEST(LinkLdpc, AValidWordDecodesAtOnceAndAZeroLlrDecidesZero) {
    const LinkLdpcCode& code = r12_code();
    const auto word = link_ldpc_encode(code, random_bits(code.k, 9));
    const auto result = link_ldpc_decode(code, clean_llrs(word, 3.0f), 50);
    EXPECT_TRUE(result.ok);
    // The checks are tried before the first iteration, so a word that is already valid costs none.
    EXPECT_EQ(result.iterations, 0u);
    EXPECT_EQ(result.bits, word);

    // A ratio of zero favours neither value and is decided as 0. The result is the zero word,
    // which is valid.
    const auto zeros = link_ldpc_decode(code, std::vector<float>(code.n, 0.0f), 50);
    EXPECT_TRUE(zeros.ok);
    EXPECT_EQ(zeros.bits, std::vector<std::uint8_t>(code.n, 0));
}

TEST(LinkLdpc, CorrectsChannelErrorsAndReportsAFailureWithItsIterations) {
    const LinkLdpcCode& code = r12_code();
    const auto word = link_ldpc_encode(code, random_bits(code.k, 3));
    auto llrs = clean_llrs(word, 2.0f);
    std::mt19937 rng(4);
    // Turns the sign at half the strength, 2.0 to -1.0. A position drawn twice comes back to 0.5
    // with the right sign, so at most 40 bits are wrong.
    for (int flips = 0; flips < 40; ++flips) llrs[rng() % code.n] *= -0.5f;
    const auto fixed = link_ldpc_decode(code, llrs, 50);
    EXPECT_TRUE(fixed.ok);
    EXPECT_GT(fixed.iterations, 0u);
    EXPECT_EQ(fixed.bits, word);

    // No iterations allowed: the channel decision itself, which breaks a check.
    const auto raw = link_ldpc_decode(code, llrs, 0);
    EXPECT_FALSE(raw.ok);
    EXPECT_EQ(raw.iterations, 0u);

    std::vector<float> noise(code.n);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    // Noise without any word behind it, so the decoder uses up its limit and must report all 7
    // iterations.
    for (auto& v : noise) v = gauss(rng);
    const auto failed = link_ldpc_decode(code, noise, 7);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.iterations, 7u);
}

TEST(LinkLdpcDeathTest, WrongLengthsAreTheCallersFault) {
    // One bit less than the 128 the code takes; the call below is one short of 256.
    EXPECT_DEATH(link_ldpc_encode(hdr_code(), std::vector<std::uint8_t>(127, 0)), "information length");
    EXPECT_DEATH(link_ldpc_decode(hdr_code(), std::vector<float>(255, 0.0f), 1), "llr length");
}

// Under ThreadSanitizer this shows that the first use from several threads at once is safe.
TEST(LinkLdpc, CodesBuiltOnFirstUseFromManyThreadsAreOneAndTheSame) {
    // One place for each thread and code. Thread t writes places t * 4 to t * 4 + 3, so the
    // threads share no element and need no lock.
    std::vector<const LinkLdpcCode*> seen(8 * 4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value, because the loop goes on changing t while the
        // thread runs.
        threads.emplace_back([&, t] {
            for (int c = 0; c < 4; ++c) seen[t * 4 + c] = &kCodes[c].get();
            (void)link_ldpc_encode(r34_code(), std::vector<std::uint8_t>(864, 1));
        });
    }
    // All threads must have finished before their results are read.
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) {
        // Compares addresses with those the first thread saw: equal addresses mean that each code
        // exists once.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(seen[t * 4 + c], seen[c]);
    }
}
