/*
 * Feeds literal frames to parse_call_frame and reads back what answer_frame and event_frame write.
 * Parsing ends in one of three ways: a call, a refusal that is already a complete answer frame, or
 * neither when no usable id was found. Written frames are compared as parsed JSON, so the order of
 * their members does not matter.
 */
#include "bridge_frames.hpp"

#include <gtest/gtest.h>

#include "json_reader.hpp"
#include "nested_json.hpp"

namespace {
using nlohmann::json;

TEST(BridgeFrames, ReadsCalls) {
    auto parsed = wyr::parse_call_frame(R"({"id":7,"cmd":"tx_start","args":{"message":"CQ K1ABC FN42"}})");
    ASSERT_TRUE(parsed.call);
    EXPECT_FALSE(parsed.refusal);
    EXPECT_EQ(parsed.call->id, 7);
    EXPECT_EQ(parsed.call->cmd, "tx_start");
    EXPECT_EQ(parsed.call->args, json({{"message", "CQ K1ABC FN42"}}));

    // Missing or null args mean no arguments; a string id is echoed as it came.
    for (const char* text :
         {R"({"id":"a","cmd":"ui_alive"})", R"({"id":"a","cmd":"ui_alive","args":null})"}) {
        auto p = wyr::parse_call_frame(text);
        ASSERT_TRUE(p.call) << text;
        EXPECT_EQ(p.call->id, "a");
        EXPECT_EQ(p.call->args, json::object());
    }
}

TEST(BridgeFrames, AnswersUnreadableCallsThatCarryAnId) {
    // No cmd, a cmd that is not a string, and args that are not an object. The id is readable in
    // all three, so the caller can be told which call failed.
    for (const char* text : {R"({"id":3})", R"({"id":3,"cmd":5})", R"({"id":3,"cmd":"x","args":[1]})"}) {
        auto parsed = wyr::parse_call_frame(text);
        EXPECT_FALSE(parsed.call) << text;
        ASSERT_TRUE(parsed.refusal) << text;
        auto answer = json::parse(*parsed.refusal);
        EXPECT_EQ(answer["id"], 3);
        EXPECT_TRUE(answer["err"].is_string());
        EXPECT_FALSE(answer.contains("ok"));
    }
}

TEST(BridgeFrames, RefusesAMemberNamedTwiceInTheArguments) {
    // The error names the top-level argument and the repeated key, not the path between them: in
    // the third row c repeats inside the second element of cfg, and the text mentions only cfg and
    // c. That row also puts cmd after args, so the command's name must reach the error even when
    // it is read last. An ordinary parse would silently keep one of the two values.
    const struct {
        const char* frame;
        const char* err;
    } cases[] = {
        {R"({"id":1,"cmd":"tx_start","args":{"req":{"freq_hz":1500,"level":50,"freq_hz":700}}})",
         "invalid args `req` for command `tx_start`: duplicate field `freq_hz`"},
        {R"({"id":1,"cmd":"cat_set_freq","args":{"hz":14074000,"hz":7074000}})",
         "invalid args `hz` for command `cat_set_freq`: duplicate field `hz`"},
        {R"({"id":1,"args":{"cfg":[{"a":1},{"b":{"c":1,"c":2}}]},"cmd":"cat_connect"})",
         "invalid args `cfg` for command `cat_connect`: duplicate field `c`"},
    };
    for (const auto& c : cases) {
        auto parsed = wyr::parse_call_frame(c.frame);
        EXPECT_FALSE(parsed.call) << c.frame;
        ASSERT_TRUE(parsed.refusal) << c.frame;
        EXPECT_EQ(json::parse(*parsed.refusal)["err"], c.err) << c.frame;
    }
    // The same key in sibling records is no duplicate.
    auto siblings =
        wyr::parse_call_frame(R"({"id":1,"cmd":"x","args":{"a":{"k":1},"b":{"k":2},"l":[{"k":1},{"k":2}]}})");
    EXPECT_TRUE(siblings.call);
}

TEST(BridgeFrames, DropsFramesWithNothingToAnswerTo) {
    // In order: empty text, text that is not JSON, a frame that is not an object, a missing id,
    // and ids that are neither an integer nor a string.
    for (const char* text : {"", "not json", "[1,2]", R"({"cmd":"ui_alive"})", R"({"id":1.5,"cmd":"x"})",
                             R"({"id":null,"cmd":"x"})"}) {
        auto parsed = wyr::parse_call_frame(text);
        EXPECT_FALSE(parsed.call) << text;
        EXPECT_FALSE(parsed.refusal) << text;
    }
}

TEST(BridgeFrames, ArgumentsNestedToTheLimitAreReadAndDeeperOnesRefused) {
    // The frame itself is the first level.
    const auto frame = [](const char* id, int levels) {
        // The id is inserted as JSON text, so a string id brings its own quotes. The frame and its
        // args object use two levels, which leaves 254 of 256 for the value of "a".
        return std::string(R"({"id":)") + id + R"(,"cmd":"x","args":{"a":)" +
               wyr::testing::nested_json(levels - 2) + "}}";
    };
    const auto at_limit = wyr::parse_call_frame(frame("4", wyr::kMaxJsonDepth));
    ASSERT_TRUE(at_limit.call);
    EXPECT_EQ(at_limit.call->args["a"], json::parse(wyr::testing::nested_json(wyr::kMaxJsonDepth - 2)));

    // One level too many pins the boundary; 65000 checks that far deeper input gets the same
    // refusal, with its id, rather than exhausting the stack.
    for (const int levels : {wyr::kMaxJsonDepth + 1, 65000}) {
        const auto beyond = wyr::parse_call_frame(frame("\"k\"", levels));
        EXPECT_FALSE(beyond.call) << levels;
        ASSERT_TRUE(beyond.refusal) << levels;
        EXPECT_EQ(json::parse(*beyond.refusal),
                  json({{"id", "k"},
                        {"err", "The request nests lists and objects deeper than 256 levels."},
                        {"code", "invalid_argument"}}));
        // Without an id there is nothing to answer.
        EXPECT_FALSE(wyr::parse_call_frame(frame("null", levels)).refusal) << levels;
    }
}

// A null result still crosses as an "ok" member, so success shows in the member's presence, not in
// its value. The last check covers both directions: by default the JSON library throws on invalid
// UTF-8 such as \xff when writing and when parsing, so the byte must not reach the frame as it is.
TEST(BridgeFrames, WritesAnswersAndEvents) {
    EXPECT_EQ(json::parse(wyr::answer_frame(1, wyr::Result<json>(nullptr))),
              json({{"id", 1}, {"ok", nullptr}}));
    EXPECT_EQ(json::parse(wyr::answer_frame("k", wyr::Result<json>(json{{"n", 2}}))),
              json({{"id", "k"}, {"ok", {{"n", 2}}}}));
    // Every failure crosses with its code; details only when there are some.
    EXPECT_EQ(
        json::parse(wyr::answer_frame(2, wyr::Error{wyr::ErrorCode::offline, "The rig is not connected."})),
        json({{"id", 2}, {"err", "The rig is not connected."}, {"code", "offline"}}));
    // The account and support commands fail with an object, which must cross as one.
    const json account_error = {
        {"status", 0}, {"code", "offline"}, {"message", "No connection."}, {"offline", true}};
    EXPECT_EQ(json::parse(
                  wyr::answer_frame(3, wyr::Error{wyr::ErrorCode::offline, "No connection.", account_error})),
              json({{"id", 3}, {"err", "No connection."}, {"code", "offline"}, {"details", account_error}}));
    EXPECT_EQ(json::parse(wyr::event_frame("slot", json{{"cycle", 5}})),
              json({{"event", "slot"}, {"payload", {{"cycle", 5}}}}));
    // A stray invalid byte in a text must not lose the whole frame.
    EXPECT_NO_THROW(json::parse(wyr::event_frame("log", "bad \xff byte")));
}

}  // namespace
