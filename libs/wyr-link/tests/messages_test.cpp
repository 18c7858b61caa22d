/*
 * Pins the bit layout of beacons and burst headers. Each message is encoded, inspected at fixed
 * bit offsets, and decoded back to an equal struct. Damaged or out-of-range strings must decode to
 * nothing, and the tests recompute the CRC where they want the field checks, not the CRC, to
 * refuse.
 */
#include <gtest/gtest.h>

#include "wyr/link/bits.hpp"
#include "wyr/link/codes.hpp"
#include "wyr/link/messages.hpp"

using namespace wyr::link;

namespace {

// One beacon of each type, since the bits after the first callsign are laid out differently by
// type. The tests index this array: 3 must stay the Answer and 5 the End.
const BeaconMsg kBeacons[] = {
    {BeaconType::Cq, 0, 5, 0, "K1ABC", "FN42"},
    {BeaconType::Cq, 0, 200, 0, "PA3XYZ/P", "JO22XX"},  // the CQ's level has 8 bits
    {BeaconType::Call, -7, 3, 0, "G4XYZ", "K1ABC"},
    {BeaconType::Answer, 43, 2, 0xBEEF, "K1ABC", "G4XYZ"},
    {BeaconType::Busy, 0, 0, 0, "K1ABC", "G4XYZ"},
    {BeaconType::End, 0, 0, 0x1234, "K1ABC", ""},
};

// Several fields sit at the edge of what decodes: level 5, kind 4 and SNR -20. The sack has its
// first and last bits set, so a field cut short at either end would show.
BurstHeader sample_header() {
    BurstHeader h;
    h.session_id = 0xA55A;
    h.pair_check = 0xC784;
    h.sack = 0x8001;
    h.payload_len = 4095;
    h.seq = 17;
    h.ack = 250;
    h.level = 5;
    h.asked = 2;
    h.snr = -20;
    h.flags = 7;
    h.kind = 4;
    return h;
}

}  // namespace

TEST(LinkBeaconMessage, EveryTypeRoundTrips) {
    for (const auto& m : kBeacons) {
        SCOPED_TRACE(static_cast<int>(m.type));
        const auto bits = encode_beacon(m);
        ASSERT_TRUE(bits);
        ASSERT_EQ(bits->size(), kBeaconBits);
        EXPECT_EQ(read_bits(*bits, 0, 3), 1u);
        // The CRC covers the 128 bits before it, including those a type leaves at zero.
        EXPECT_EQ(read_bits(*bits, 128, 16), crc16(bits_to_bytes(std::span(*bits).first(128))));
        EXPECT_EQ(decode_beacon(*bits), m);
    }
}

TEST(LinkBeaconMessage, FieldsSitWhereThePeerReadsThem) {
    const auto answer = *encode_beacon(kBeacons[3]);
    EXPECT_EQ(read_bits(answer, 102, 6), 63u);         // snr 43 + 20
    EXPECT_EQ(read_bits(answer, 108, 16), 0xBEEFu);    // session after the snr
    EXPECT_EQ(read_bits(answer, 124, 3), 2u);          // level last: bit 126 is the last one used
    EXPECT_EQ(read_bits(answer, 127, 1), 0u);
    const auto end = *encode_beacon(kBeacons[5]);
    EXPECT_EQ(read_bits(end, 54, 16), 0x1234u);  // right after the first callsign
    EXPECT_EQ(read_bits(end, 70, 58), 0u);
}

TEST(LinkBeaconMessage, LimitsSnrAndLevelAndRefusesWhatDoesNotPack) {
    // SNR is limited to -20..43, which plus 20 fills six bits as 0..63. A Call's level is cut to
    // 5, whereas the CQ with level 200 above must come back unchanged.
    BeaconMsg call{BeaconType::Call, -25, 9, 0, "G4XYZ", "K1ABC"};
    auto got = decode_beacon(*encode_beacon(call));
    EXPECT_EQ(got->snr, -20);
    EXPECT_EQ(got->level, 5);
    call.snr = 50;
    EXPECT_EQ(decode_beacon(*encode_beacon(call))->snr, 43);

    // Nine characters are one too many: the eight of PA3XYZ/P do pack. A three-character locator,
    // a hyphen in a callsign and an undefined type are refused too.
    EXPECT_FALSE(encode_beacon({BeaconType::Cq, 0, 5, 0, "PA3XYZ/PX", "FN42"}));
    EXPECT_FALSE(encode_beacon({BeaconType::Cq, 0, 5, 0, "K1ABC", "FN4"}));
    EXPECT_FALSE(encode_beacon({BeaconType::Call, 0, 5, 0, "K1ABC", "G4-XYZ"}));
    EXPECT_FALSE(encode_beacon({static_cast<BeaconType>(5), 0, 0, 0, "K1ABC", ""}));
}

TEST(LinkBeaconMessage, RefusesAnyFlippedBitAndAShortOrForeignString) {
    const auto bits = *encode_beacon(kBeacons[3]);
    for (std::size_t i = 0; i < kBeaconBits; ++i) {
        auto flipped = bits;
        flipped[i] ^= 1;
        ASSERT_FALSE(decode_beacon(flipped)) << "bit " << i;
    }
    EXPECT_FALSE(decode_beacon(std::span(bits).first(143)));
    // Version 2 and type 5 with a correct CRC.
    for (const auto& [field, value] : {std::pair{0, 2}, std::pair{3, 5}}) {
        auto other = bits;
        // Overwrites a three-bit field, highest bit first: value 2 becomes 0, 1, 0.
        for (int i = 0; i < 3; ++i) other[field + i] = static_cast<std::uint8_t>((value >> (2 - i)) & 1);
        std::vector<std::uint8_t> checked(other.begin(), other.begin() + 128);
        // The old CRC has to go before the new one is appended, or the string would be too long
        // and be refused for that instead.
        other.resize(128);
        append_bits(other, crc16(bits_to_bytes(checked)), 16);
        EXPECT_FALSE(decode_beacon(other)) << field;
    }
}

TEST(LinkBurstHeader, RoundTripsWithItsCrcAfter98Bits) {
    const BurstHeader h = sample_header();
    const auto bits = encode_burst_header(h);
    ASSERT_EQ(bits.size(), kHeaderBits);
    EXPECT_EQ(read_bits(bits, 98, 16), crc16(bits_to_bytes(std::span(bits).first(98))));
    EXPECT_EQ(read_bits(bits, 114, 14), 0u);
    EXPECT_EQ(decode_burst_header(bits), h);
    // The 14 zero bits after the CRC are padding, so 98 + 16 = 114 bits are enough to decode and
    // 113 are not.
    EXPECT_EQ(decode_burst_header(std::span(bits).first(114)), h);
    EXPECT_FALSE(decode_burst_header(std::span(bits).first(113)));

    BurstHeader loud = h;
    loud.snr = 50;
    EXPECT_EQ(decode_burst_header(encode_burst_header(loud))->snr, 43);
}

TEST(LinkBurstHeader, RefusesFlippedCheckedBitsAndOutOfRangeFields) {
    const auto bits = encode_burst_header(sample_header());
    // Stops at 114 because the decoder does not need the padding behind the CRC.
    for (std::size_t i = 0; i < 114; ++i) {
        auto flipped = bits;
        flipped[i] ^= 1;
        ASSERT_FALSE(decode_burst_header(flipped)) << "bit " << i;
    }
    // Changes one field before encoding, so the CRC matches and a refusal can only come from the
    // field's own check.
    const auto with = [](auto change) {
        BurstHeader h = sample_header();
        change(h);
        return decode_burst_header(encode_burst_header(h)).has_value();
    };
    EXPECT_FALSE(with([](BurstHeader& h) { h.level = 6; }));
    EXPECT_FALSE(with([](BurstHeader& h) { h.asked = 7; }));
    EXPECT_FALSE(with([](BurstHeader& h) { h.flags = 5; }));
    EXPECT_FALSE(with([](BurstHeader& h) { h.flags = 4; }));
    EXPECT_FALSE(with([](BurstHeader& h) { h.kind = 5; }));
    EXPECT_FALSE(with([](BurstHeader& h) { h.version = 2; }));
    // Bit 2 of the flags is accepted here only together with bits 0 and 1: 7 passes, while 4 and 5
    // are refused above.
    for (const std::uint8_t flags : {0, 1, 2, 3, 7}) EXPECT_TRUE(with([&](BurstHeader& h) { h.flags = flags; }));
}
