/*
 * Checks the text form of the handover message and of its reply: the readers give back what the
 * writers produced, fields of the wrong type are dropped without losing the rest, and nesting is
 * accepted up to kMaxJsonDepth. The two readers report failure differently: an unreadable message
 * gives nullopt, while an unreadable reply gives an empty string.
 */
#include "handover_message.hpp"

#include <gtest/gtest.h>

#include "json_reader.hpp"
#include "nested_json.hpp"

namespace wyr {
namespace {

using testing::nested_json;

TEST(HandoverMessage, ReadsWhatItWrote) {
    const HandoverMessage sent{{"--headless", "ünïcode", ""}, "/home/op/Radio"};
    const auto read = read_handover_message(write_handover_message(sent));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->arguments, sent.arguments);
    EXPECT_EQ(read->working_folder, sent.working_folder);
    EXPECT_EQ(read_handover_reply(write_handover_reply("http://127.0.0.1:27310/#token=abc")),
              "http://127.0.0.1:27310/#token=abc");
}

TEST(HandoverMessage, TakesWhatItCanOfAnOddMessage) {
    struct Case {
        const char* text;
        std::vector<std::string> arguments;
        std::string folder;
    };
    // In the first case the number and the null are skipped, so the arguments become a and b, and
    // a folder of 7 is read as empty.
    const Case cases[] = {
        {R"({"arguments":["a",1,null,"b"],"folder":7})", {"a", "b"}, ""},
        {R"({"arguments":"a","folder":"/x"})", {}, "/x"},
        {R"({})", {}, ""},
    };
    for (const Case& c : cases) {
        const auto read = read_handover_message(c.text);
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->arguments, c.arguments) << c.text;
        EXPECT_EQ(read->working_folder, c.folder) << c.text;
    }
    for (const char* text : {"", "[1]", "{\"arguments\":", "\"x\""})
        EXPECT_EQ(read_handover_message(text), std::nullopt) << text;
    for (const char* text : {"", "{\"address\":5}", "[]", "not json"})
        EXPECT_EQ(read_handover_reply(text), "");
}

TEST(HandoverMessage, NestingToTheLimitIsReadAndBeyondIsRefused) {
    // The enclosing object is a level itself, so the nested value gets levels - 1.
    const auto message = [](int levels) {
        return R"({"folder":"/x","extra":)" + nested_json(levels - 1) + "}";
    };
    const auto at_limit = read_handover_message(message(kMaxJsonDepth));
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->working_folder, "/x");
    EXPECT_EQ(read_handover_message(message(kMaxJsonDepth + 1)), std::nullopt);
    // Extreme depth has to end in the same plain refusal as one level too many.
    EXPECT_EQ(read_handover_message(message(60000)), std::nullopt);

    const auto reply = [](int levels) {
        return R"({"address":"http://a/","extra":)" + nested_json(levels - 1) + "}";
    };
    EXPECT_EQ(read_handover_reply(reply(kMaxJsonDepth)), "http://a/");
    EXPECT_EQ(read_handover_reply(reply(kMaxJsonDepth + 1)), "");
}

}  // namespace
}  // namespace wyr
