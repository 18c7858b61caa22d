/*
 * Pins how callsigns, locators and pair checks become numbers, and how the numbers turn back into
 * text. Packing trims and ignores case, and refuses what it cannot represent; unpacking has to
 * cope with any number.
 */
#include <gtest/gtest.h>

#include "wyr/link/codes.hpp"

using namespace wyr::link;

TEST(LinkCallsign, PacksTheFieldOfTheAirFormat) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"K1ABC", 0x2DC0420C0000ull},
        {"  k1abc\t", 0x2DC0420C0000ull},
        {"A", 1ull << 42},
        {"PA3XYZ/P", pack_link_callsign("PA3XYZ/P")},
        {"PA3XYZ/PX", std::nullopt},
        {"K1-ABC", std::nullopt},
        {"K1.ABC", std::nullopt},
        {"K1\xC3\x84", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pack_link_callsign(c.text), c.value) << c.text;
    // The table row for this callsign compares the function with itself and would also pass on
    // nullopt, so the value is asked for here.
    EXPECT_TRUE(pack_link_callsign("PA3XYZ/P").has_value());
    EXPECT_EQ(unpack_link_callsign(0x2DC0420C0000ull), "K1ABC");
    EXPECT_EQ(unpack_link_callsign(*pack_link_callsign("PA3XYZ/P")), "PA3XYZ/P");
    EXPECT_EQ(unpack_link_callsign(*pack_link_callsign("A")), "A");
    // A space inside the callsign is kept; only those at the ends go.
    EXPECT_EQ(unpack_link_callsign(*pack_link_callsign("K1 AB")), "K1 AB");
}

TEST(LinkCallsign, UnpacksAnyFortyEightBits) {
    EXPECT_EQ(unpack_link_callsign(0), "");
    EXPECT_EQ(unpack_link_callsign(0x2DC0420C0000ull >> 6), " K1ABC");  // a leading space stays
    // Code 63 stands for no character and comes back as '?'.
    EXPECT_EQ(unpack_link_callsign(0xFFFFFFFFFFFFull), "????????");
    EXPECT_EQ(unpack_link_callsign(0xFFFF2DC0420C0000ull), "K1ABC");  // bits above 48 are ignored
}

TEST(LinkLocator, PacksFourAndSixCharacters) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"JO22", 10168470}, {"jo22xx", 10168469}, {"AA00", 576}, {"AA00AA", 0}, {"RR99", 18694799},
        {" rr99 ", 18694799}, {"JO22YA", std::nullopt}, {"SA00", std::nullopt}, {"JO2", std::nullopt},
        {"JO22X", std::nullopt}, {"JOA2", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pack_link_locator(c.text), c.value) << c.text;
    // The remainder 576 marks a locator without a subsquare.
    for (const char* four : {"JO22", "AA00", "RR99", "FN42"}) EXPECT_EQ(*pack_link_locator(four) % 577, 576u) << four;
}

TEST(LinkLocator, UnpacksValuesBelowTheRange) {
    EXPECT_EQ(unpack_link_locator(10168470), "JO22");
    EXPECT_EQ(unpack_link_locator(10168469), "JO22XX");
    EXPECT_EQ(unpack_link_locator(0), "AA00AA");
    EXPECT_EQ(unpack_link_locator(18694799), "RR99");
    // 18 * 18 * 100 * 577 = 18694800 values exist, so this is the first one outside.
    EXPECT_EQ(unpack_link_locator(18694800), "");
    EXPECT_EQ(unpack_link_locator(0xFFFFFFFFu), "");
}

TEST(LinkPairCheck, IsTheCrcOfTheOrderedPairWhicheverWayRound) {
    EXPECT_EQ(link_pair_check("K1ABC", "G4XYZ"), 0xC784);
    EXPECT_EQ(link_pair_check("g4xyz ", " k1abc"), 0xC784);
    // One callsign is the start of the other, so the ordering has to settle on length.
    EXPECT_EQ(link_pair_check("K1AB", "K1ABC"), link_pair_check("K1ABC", "K1AB"));
    EXPECT_NE(link_pair_check("K1ABC", "G4XYZ"), link_pair_check("K1ABC", "G4XYY"));
}
