/*
 * Tests the UTF-8 functions on well-formed and malformed bytes. A table drives the decoder through
 * its length classes and its reasons to refuse, and further tests cover repair, validity and
 * cutting by characters. Bytes are mostly written as hex escapes, so that malformed sequences can
 * be given exactly.
 */
#include "wyr/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wyr {
namespace {

struct DecodeCase {
    const char* what;
    std::string bytes;
    std::optional<Utf8Char> expected;
};

// Some rows sit on either side of a limit: F4 8F BF BF is the last code point, and F4 90 80 80 is
// one past it. "A!" shows that bytes after the first character are ignored.
const std::vector<DecodeCase> kDecodeCases = {
    {"ASCII", "A!", Utf8Char{'A', 1}},
    {"two bytes", "\xC3\xA9x", Utf8Char{0xE9, 2}},
    {"three bytes", "\xE2\x82\xAC", Utf8Char{0x20AC, 3}},
    {"four bytes, the last code point", "\xF4\x8F\xBF\xBF", Utf8Char{0x10FFFF, 4}},
    {"empty", "", std::nullopt},
    {"lone continuation byte", "\x80", std::nullopt},
    {"overlong two bytes", "\xC0\x80", std::nullopt},
    {"overlong three bytes", "\xE0\x80\x80", std::nullopt},
    {"overlong four bytes", "\xF0\x80\x80\x80", std::nullopt},
    {"surrogate", "\xED\xA0\x80", std::nullopt},
    {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
    {"lead byte F5", "\xF5\x80\x80\x80", std::nullopt},
    {"truncated", "\xE2\x82", std::nullopt},
    {"ASCII where a continuation is due", "\xC3\x41", std::nullopt},
};

TEST(Utf8, DecodesTheFirstCharacterOrNoneWhenMalformed) {
    for (const DecodeCase& c : kDecodeCases) {
        const auto got = decode_utf8(c.bytes);
        // ASSERT leaves the test on a mismatch, so expected is not read below when it is empty.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->code, c.expected->code) << c.what;
        EXPECT_EQ(got->length, c.expected->length) << c.what;
    }
}

TEST(Utf8, RepairsEachMalformedByteAndKeepsTheRest) {
    const std::string repaired = to_valid_utf8("a\xE2\x82 \xC3\xA9\xFF");
    // The cut-off E2 82 gives two replacements, one for each byte, and the well-formed C3 A9
    // passes through.
    EXPECT_EQ(repaired, "a\xEF\xBF\xBD\xEF\xBF\xBD \xC3\xA9\xEF\xBF\xBD");
    EXPECT_TRUE(is_valid_utf8(repaired));
    EXPECT_FALSE(is_valid_utf8("ok\xED\xA0\x80"));
    EXPECT_TRUE(is_valid_utf8(""));
}

TEST(Utf8, CutsAfterWholeCharacters) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBB";  // a, é, €, a radio
    EXPECT_EQ(first_utf8_chars(text, 0), "");
    EXPECT_EQ(first_utf8_chars(text, 2), "a\xC3\xA9");
    EXPECT_EQ(first_utf8_chars(text, 3), "a\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(first_utf8_chars(text, 4), text);
    // A count beyond the four characters gives the whole text.
    EXPECT_EQ(first_utf8_chars(text, 9), text);
}

}  // namespace
}  // namespace wyr
