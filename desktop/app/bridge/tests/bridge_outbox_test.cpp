/*
 * Drives Outbox without a socket, with the test in the role of the writer. A push into an idle
 * outbox returns write, which tells the caller to start writing; pushes after that return queued,
 * and pop() moves on to the next frame once one is done. The tests pin which waiting events are
 * merged, what counts towards the byte bound, and that going over it closes the outbox for good.
 */
#include "bridge_outbox.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {
using nlohmann::json;
using wyr::Outbox;

// Every frame the outbox hands out, in order, as JSON.
std::vector<json> drain(Outbox& outbox) {
    std::vector<json> out;
    // The current frame stays in place until pop() removes it and tells whether another follows.
    // Asking current() first covers an outbox that holds nothing.
    for (bool more = outbox.current() != nullptr; more; more = outbox.pop())
        out.push_back(json::parse(*outbox.current()));
    return out;
}

json event(const std::string& name, const json& payload) {
    return {{"event", name}, {"payload", payload}};
}

json mirror_state(const json& patch) {
    return {{"t", "state"}, {"from", "main-page"}, {"patch", patch}};
}

TEST(Outbox, DisplayOnlyEventsKeepTheirLatestValueOrdinaryOnesAllArrive) {
    Outbox outbox(1 << 20);
    // The first frame is being written; everything after it waits behind it.
    ASSERT_EQ(outbox.push(wyr::outgoing_event("slot", {{"cycle", 0}})), Outbox::Push::write);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(outbox.push(wyr::outgoing_event("level", {{"peak", i}})), Outbox::Push::queued);
        EXPECT_EQ(outbox.push(wyr::outgoing_event("wf-rows", {{"t_ms", i}})), Outbox::Push::queued);
        EXPECT_EQ(outbox.push(wyr::outgoing_event("decode", {{"n", i}})), Outbox::Push::queued);
        EXPECT_EQ(outbox.push(wyr::outgoing_frame(json{{"id", i}, {"ok", nullptr}}.dump())),
                  Outbox::Push::queued);
    }
    // A display-only event keeps the place of its first push and takes the value of its last: peak
    // 3 comes before decode 1 although it was pushed after decode 2.
    const std::vector<json> expected = {
        event("slot", {{"cycle", 0}}),    event("level", {{"peak", 3}}),    event("wf-rows", {{"t_ms", 3}}),
        event("decode", {{"n", 1}}),      json{{"id", 1}, {"ok", nullptr}}, event("decode", {{"n", 2}}),
        json{{"id", 2}, {"ok", nullptr}}, event("decode", {{"n", 3}}),      json{{"id", 3}, {"ok", nullptr}},
    };
    EXPECT_EQ(drain(outbox), expected);
}

TEST(Outbox, MirrorPatchesMergeSoNoChangedFieldIsLostOtherMirrorMessagesAllArrive) {
    Outbox outbox(1 << 20);
    ASSERT_EQ(outbox.push(wyr::outgoing_event("slot", {})), Outbox::Push::write);
    const json hello = {{"t", "hello"}, {"from", "popout-page"}};
    const json act = {{"t", "act"}, {"from", "popout-page"}, {"name", "haltTx"}, {"args", json::array()}};
    outbox.push(wyr::outgoing_event("qv-mirror", mirror_state({{"rx", 1}, {"tx", "a"}})));
    outbox.push(wyr::outgoing_event("qv-mirror", hello));
    outbox.push(wyr::outgoing_event("qv-mirror", mirror_state({{"log", {1, 2}}})));
    outbox.push(wyr::outgoing_event("qv-mirror", act));
    outbox.push(wyr::outgoing_event("qv-mirror", mirror_state({{"rx", 2}})));
    outbox.push(wyr::outgoing_event("qv-mirror", hello));

    // The three patches become one at the place of the first: rx 2 replaces rx 1, while tx and log
    // survive. Keeping only the latest patch would have lost both. The two equal hello messages
    // are not merged.
    const std::vector<json> expected = {
        event("slot", {}),
        event("qv-mirror", mirror_state({{"rx", 2}, {"tx", "a"}, {"log", {1, 2}}})),
        event("qv-mirror", hello),
        event("qv-mirror", act),
        event("qv-mirror", hello),
    };
    EXPECT_EQ(drain(outbox), expected);
}

TEST(Outbox, OverTheBoundItClosesOnceAndDropsEverythingAfter) {
    const std::string kilobyte(1000, 'x');
    Outbox outbox(10'000);
    // The frame being written does not count: only what waits behind it.
    ASSERT_EQ(outbox.push(wyr::outgoing_frame(std::string(50'000, 'y'))), Outbox::Push::write);
    // Nine frames put 9,000 of the 10,000 bytes in the queue. The level events below take about 40
    // bytes each; a hundred of them side by side would add nearly 4,000 and overflow.
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(outbox.push(wyr::outgoing_frame(kilobyte)), Outbox::Push::queued) << i;
    // Coalesced events replace each other, so they never add up.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(outbox.push(wyr::outgoing_event("level", {{"peak", i}})), Outbox::Push::queued) << i;

    // 9,000 bytes, the one level event and another 1,000 exceed the bound.
    EXPECT_EQ(outbox.push(wyr::outgoing_frame(kilobyte)), Outbox::Push::overflow);
    EXPECT_EQ(outbox.waiting_bytes(), 0u);
    // The large frame was never popped, yet it is gone from here at once, so a write still under
    // way cannot fetch its frame again through current().
    EXPECT_EQ(outbox.current(), nullptr);
    EXPECT_FALSE(outbox.pop());
    EXPECT_EQ(outbox.push(wyr::outgoing_frame("{}")), Outbox::Push::closed);
}

TEST(Outbox, AnEmptiedOutboxStartsTheNextWriteAgain) {
    Outbox outbox(100);
    ASSERT_EQ(outbox.push(wyr::outgoing_frame("1")), Outbox::Push::write);
    EXPECT_FALSE(outbox.pop());
    // After pop() returned false no write is running. If this push returned queued, nothing would
    // prompt the caller to send the frame.
    EXPECT_EQ(outbox.push(wyr::outgoing_frame("2")), Outbox::Push::write);
    EXPECT_EQ(*outbox.current(), "2");
}

}  // namespace
