/*
 * Checks the path from a 77-bit payload through its CRC and LDPC codeword to FT8 and FT4 tones.
 * Small helpers turn packed bits, CRCs and tones into digit strings, so results compare directly
 * with the text in the JSON reference vectors. The remaining tests need no stored codewords: they
 * use all-zero payloads, whose result can be reasoned out, and seeded random payloads, which
 * repeat from run to run.
 */
#include "qv/encode.hpp"

#include "test_data.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

namespace qv {
namespace {

// Packs the text most significant bit first: character 9 sets 0x40 in byte 1. With 77 characters
// the low three bits of byte 9 stay zero.
Payload77 payload_of(const std::string& bits77) {
    Payload77 payload{};
    for (std::size_t i = 0; i < bits77.size(); ++i)
        if (bits77[i] == '1') payload[i / 8] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
    return payload;
}

std::string bit_text(const Codeword174& codeword, std::size_t first, std::size_t count) {
    std::string text;
    for (std::size_t k = first; k < first + count; ++k) text += codeword[k] ? '1' : '0';
    return text;
}

template <std::size_t N>
std::string tone_text(const std::array<std::uint8_t, N>& tones) {
    std::string text;
    for (std::uint8_t t : tones) text += static_cast<char>('0' + t);
    return text;
}

std::string crc_text(std::uint16_t crc) {
    std::string text;
    // Counting down from bit 13 keeps leading zeros, so a CRC of 1 gives thirteen zeros and a one.
    for (int b = 13; b >= 0; --b) text += ((crc >> b) & 1u) ? '1' : '0';
    return text;
}

TEST(Encode, MatchesEveryReferenceVector) {
    const auto vectors = testing::load_json("ft8_ft4_vectors.json")["vectors"];
    ASSERT_FALSE(vectors.empty());
    for (const auto& v : vectors) {
        SCOPED_TRACE(v["message"].get<std::string>());
        const auto& ft8 = v["ft8"];
        const Payload77 payload = payload_of(ft8["bits77"]);
        const Codeword174 codeword = encode_codeword(payload);
        EXPECT_EQ(crc_text(crc14(payload)), ft8["crc14"]);
        // The codeword is laid out as 77 payload bits, 14 CRC bits from 77 and 83 parity bits from
        // 91, 174 in all.
        EXPECT_EQ(bit_text(codeword, 0, 77), ft8["bits77"]);
        EXPECT_EQ(bit_text(codeword, 77, 14), ft8["crc14"]);
        EXPECT_EQ(bit_text(codeword, 91, 83), ft8["parity83"]);
        EXPECT_EQ(tone_text(encode_ft8(payload)), ft8["tones"]);

        const auto& ft4 = v["ft4"];
        // The FT4 CRC and parity cover the scrambled bits, so the payload is scrambled before
        // encode_codeword. encode_ft4 below takes the plain payload because it scrambles by
        // itself.
        const Payload77 scrambled = ft4_scramble(payload_of(ft4["bits77"]));
        const Codeword174 ft4_codeword = encode_codeword(scrambled);
        EXPECT_EQ(bit_text(ft4_codeword, 0, 77), ft4["bits77_scrambled"]);
        EXPECT_EQ(bit_text(ft4_codeword, 77, 14), ft4["crc14"]);
        EXPECT_EQ(bit_text(ft4_codeword, 91, 83), ft4["parity83"]);
        EXPECT_EQ(tone_text(encode_ft4(payload_of(ft4["bits77"]))), ft4["tones"]);
    }
}

TEST(Encode, ScramblesWithThePublishedVector) {
    const auto vector = testing::load_json("ft8_ft4_vectors.json")["ft4_scrambling_vector"];
    std::istringstream hex(vector["bytes10_hex"].get<std::string>());
    Payload77 expected{};
    for (auto& byte : expected) {
        // Reading into an unsigned parses a whole hex number; a uint8_t would take a single
        // character.
        unsigned value = 0;
        hex >> std::hex >> value;
        byte = static_cast<std::uint8_t>(value);
    }
    // Scrambling is an XOR with a fixed sequence, so zeros yield the sequence itself and a second
    // pass restores them.
    EXPECT_EQ(ft4_scramble(Payload77{}), expected);
    EXPECT_EQ(ft4_scramble(expected), Payload77{});
}

TEST(Encode, AllZeroFt8PayloadCarriesOnlyTheCostasArrays) {
    EXPECT_EQ(crc14(Payload77{}), 0);
    EXPECT_EQ(tone_text(encode_ft8(Payload77{})),
              "3140652" + std::string(29, '0') + "3140652" + std::string(29, '0') + "3140652");
}

TEST(Encode, AllZeroFt4PayloadIsScrambledIntoNonZeroData) {
    const Ft4Tones tones = encode_ft4(Payload77{});
    EXPECT_EQ(tones[0], 0);
    EXPECT_EQ(tones[104], 0);
    int nonzero_data = 0;
    // This range also spans the two inner sync groups, which add six non-zero tones, so passing 20
    // takes at least 15 from the data.
    for (std::size_t s = 5; s < 100; ++s) nonzero_data += tones[s] != 0;
    EXPECT_GT(nonzero_data, 20);
}

TEST(Encode, IgnoresTheThreeSpareBits) {
    std::mt19937 rng(31);
    for (int trial = 0; trial < 8; ++trial) {
        Payload77 payload;
        for (auto& byte : payload) byte = static_cast<std::uint8_t>(rng());
        Payload77 clean = payload;
        // Bits 72 to 76 are the top five of byte 9; the mask clears the three after them.
        clean[9] &= 0xf8;
        SCOPED_TRACE(trial);
        EXPECT_EQ(crc14(payload), crc14(clean));
        EXPECT_EQ(encode_ft8(payload), encode_ft8(clean));
        EXPECT_EQ(encode_ft4(payload), encode_ft4(clean));
        EXPECT_EQ(ft4_scramble(payload), ft4_scramble(clean));
    }
}

TEST(Encode, CodewordsSatisfyTheParityChecksAndTheirCrc) {
    std::mt19937 rng(32);
    for (int trial = 0; trial < 20; ++trial) {
        Payload77 payload;
        for (auto& byte : payload) byte = static_cast<std::uint8_t>(rng());
        // The payload read back from the codeword has its spare bits clear, so they must be clear
        // here for the comparison.
        payload[9] &= 0xf8;
        Codeword174 codeword = encode_codeword(payload);
        std::array<float, LDPC_N> soft;
        // A positive soft value stands for a 1 bit.
        for (std::size_t k = 0; k < LDPC_N; ++k) soft[k] = codeword[k] ? 1.0f : -1.0f;
        SCOPED_TRACE(trial);
        EXPECT_EQ(ldpc_parity_errors(soft), 0);
        EXPECT_EQ(payload_from_codeword(codeword), payload);
        EXPECT_TRUE(codeword_crc_ok(codeword));
        // One wrong payload bit or one wrong CRC bit fails the test.
        for (std::size_t k : {std::size_t{0}, std::size_t{76}, std::size_t{77}, std::size_t{90}}) {
            codeword[k] ^= 1u;
            EXPECT_FALSE(codeword_crc_ok(codeword)) << "bit " << k;
            // Flipping the bit back makes each pass test a single error.
            codeword[k] ^= 1u;
        }
    }
}

}  // namespace
}  // namespace qv
