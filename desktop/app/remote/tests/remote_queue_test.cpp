/*
 * Pins down the numbered queue behind polling: pushes count up from 1, and a reader passes the
 * last position it saw to get the later messages as JSON text. Once a message it still needed has
 * been dropped, the answer marks a gap. A waiter registers only when nothing newer is there, and
 * then runs once, on the next push or on stop.
 */
#include "remote_queue.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using wyr::remote::MessageQueue;

std::string message(int n) {
    // nlohmann's default object sorts its keys, so the text has n before t, as the expected
    // answers do.
    return json{{"t", "state"}, {"n", n}}.dump();
}

TEST(MessageQueue, AnswersWhatFollowsThePosition) {
    MessageQueue queue;
    EXPECT_EQ(queue.answer(0), R"({"seq":0,"gap":false,"msgs":[]})");
    for (int i = 1; i <= 3; ++i) queue.push(message(i));
    EXPECT_EQ(queue.answer(0), R"({"seq":3,"gap":false,"msgs":[{"n":1,"t":"state"},{"n":2,"t":"state"},{"n":3,"t":"state"}]})");
    EXPECT_EQ(queue.answer(2), R"({"seq":3,"gap":false,"msgs":[{"n":3,"t":"state"}]})");
    EXPECT_EQ(queue.answer(3), R"({"seq":3,"gap":false,"msgs":[]})");
    EXPECT_EQ(queue.answer(9), R"({"seq":3,"gap":false,"msgs":[]})") << "a position ahead (old server)";
}

TEST(MessageQueue, SixHundredKeptAndTheGapNamed) {
    MessageQueue queue;
    for (int i = 1; i <= 601; ++i) queue.push(message(i));
    const json all = json::parse(queue.answer(0));
    EXPECT_EQ(all["seq"], 601);
    EXPECT_EQ(all["gap"], true);
    ASSERT_EQ(all["msgs"].size(), 600U);
    EXPECT_EQ(all["msgs"][0]["n"], 2);
    EXPECT_EQ(all["msgs"][599]["n"], 601);
    EXPECT_EQ(json::parse(queue.answer(1))["gap"], false) << "1 was seen, 2 is the oldest";
    EXPECT_EQ(json::parse(queue.answer(601))["gap"], false);
}

TEST(MessageQueue, WaitersWakeOnPushOrStopOnly) {
    MessageQueue queue;
    queue.push(message(1));
    int woken = 0;
    // Position 0 is behind message 1, so wait returns 0 and registers nothing; woken is 1 further
    // down only because this callback never ran.
    EXPECT_EQ(queue.wait(0, [&] { ++woken; }), 0U) << "news already there";
    const auto first = queue.wait(1, [&] { ++woken; });
    const auto second = queue.wait(1, [&] { woken += 10; });
    EXPECT_NE(first, 0U);
    queue.forget(second);
    queue.push(message(2));
    EXPECT_EQ(woken, 1);
    queue.push(message(3));
    EXPECT_EQ(woken, 1) << "a waiter is called once";

    (void)queue.wait(3, [&] { woken += 100; });
    queue.stop();
    EXPECT_EQ(woken, 101);
    EXPECT_EQ(queue.wait(3, [&] { woken += 1000; }), 0U) << "stopped: answer at once";
}

}  // namespace
