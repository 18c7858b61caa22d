/*
 * Pins the CRC and the conversions between bits, bytes and fixed-width fields, all most
 * significant bit first.
 */
#include <gtest/gtest.h>

#include "wyr/link/bits.hpp"

using namespace wyr::link;

TEST(LinkCrc16, MatchesThePublishedCheckValueAndTheZeroWord) {
    EXPECT_EQ(crc16(std::string_view("123456789")), 0x29B1);
    const std::vector<std::uint8_t> zeros(4, 0);
    // Four zero bytes do not have a zero CRC, so an all-zero word, data and check alike, fails.
    // The empty input below shows the register's start value, 0xFFFF.
    EXPECT_EQ(crc16(zeros), 0x84C0);
    EXPECT_EQ(crc16(std::string_view()), 0xFFFF);
}

TEST(LinkBits, PackMostSignificantFirstAndPadTheLastByte) {
    const std::vector<std::uint8_t> ten = {1, 0, 0, 0, 0, 0, 0, 1, 1, 1};
    // 10000001 gives 0x81; the left-over 11 is padded to 11000000, 0xC0.
    EXPECT_EQ(bits_to_bytes(ten), (std::vector<std::uint8_t>{0x81, 0xC0}));
    const std::vector<std::uint8_t> nonzero_means_one = {7, 0, 0, 0, 0, 0, 0, 255};
    EXPECT_EQ(bits_to_bytes(nonzero_means_one), (std::vector<std::uint8_t>{0x81}));
    const std::vector<std::uint8_t> byte = {0xA5};
    EXPECT_EQ(bytes_to_bits(byte), (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 1, 0, 1}));
    EXPECT_TRUE(bits_to_bytes({}).empty());
}

TEST(LinkBits, FieldsRoundTripAtTheirWidth) {
    std::vector<std::uint8_t> bits;
    append_bits(bits, 0x2DC0420C0000ull, 48);
    append_bits(bits, 5, 3);
    append_bits(bits, 0xFFFF, 4);  // only the low bits go out
    ASSERT_EQ(bits.size(), 55u);
    // The top bits of this value are zero and must still take up room, or the fields at 48 and 51
    // would move.
    EXPECT_EQ(read_bits(bits, 0, 48), 0x2DC0420C0000ull);
    EXPECT_EQ(read_bits(bits, 48, 3), 5u);
    EXPECT_EQ(read_bits(bits, 51, 4), 0xFu);
}
