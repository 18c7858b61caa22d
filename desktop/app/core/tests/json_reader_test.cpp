/*
 * Feeds texts to read_json and to the bracket count json_nesting_within_limit, and checks that
 * both draw the line at kMaxJsonDepth. Excess depth and broken syntax each have a sentence of
 * their own, and the caller picks the JSON type that is built.
 */
#include "json_reader.hpp"

#include <gtest/gtest.h>

#include "nested_json.hpp"

namespace wyr {
namespace {

using testing::nested_json;

TEST(ReadJson, ReadsTextNestedToTheLimitAndRefusesOneLevelMore) {
    const auto at_limit = read_json(nested_json(kMaxJsonDepth));
    ASSERT_TRUE(at_limit.ok()) << at_limit.error().text;
    EXPECT_TRUE(at_limit.value().is_array());

    for (const int levels : {kMaxJsonDepth + 1, 70000}) {
        const auto beyond = read_json(nested_json(levels));
        ASSERT_FALSE(beyond.ok()) << levels;
        EXPECT_EQ(beyond.error().text, "The text nests lists and objects deeper than 256 levels.");
    }
}

TEST(ReadJson, CountsOnlyBracketsOutsideTexts) {
    struct Case {
        std::string text;
        bool within_limit;
    };
    const std::string deep_open(kMaxJsonDepth + 1, '[');
    // An empty object as the leaf is a level itself: 255 + 1 = 256 passes, 256 + 1 = 257 does not.
    const Case cases[] = {
        {"\"" + deep_open + "\"", true},                                  // inside a text
        {nested_json(kMaxJsonDepth, "\"\\\"" + deep_open + "\""), true},  // after an escaped quote
        {"\"\\\\\"" + deep_open, false},  // an escaped backslash does not escape the quote
        {"[]]" + deep_open, true},        // the parser stops at the stray ]
        {nested_json(kMaxJsonDepth - 1, "{}"), true},
        {nested_json(kMaxJsonDepth, "{}"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(json_nesting_within_limit(c.text), c.within_limit) << c.text;
}

TEST(ReadJson, RefusesTextThatIsNotJson) {
    // Empty text, an unclosed object, a trailing comma, text after the value and a cut-off word
    // all get the same sentence.
    for (const std::string text : {"", "{", "[1,]", "{\"a\":1}x", "nul"}) {
        const auto read = read_json(text);
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_EQ(read.error().text, "The text is not valid JSON.");
    }
}

TEST(ReadJson, KeepsTheMembersOrderWhenAskedTo) {
    // The default nlohmann::json sorts its keys and would give a before z.
    const auto read = read_json<nlohmann::ordered_json>(R"({"z":1,"a":2})");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().dump(), R"({"z":1,"a":2})");
}

}  // namespace
}  // namespace wyr
