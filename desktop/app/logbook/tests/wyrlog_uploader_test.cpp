// The uploader's step against a WYRlog fake on an injected clock: what each answer does to the
// queue, the total, the batch size and the pause.
#include "wyrlog_uploader.hpp"

#include <gtest/gtest.h>

#include "logbook_test_support.hpp"

namespace wyr::logbook {
namespace {

using namespace testing;

class Uploader : public ::testing::Test {
protected:
    Uploader() {
        ok(R"({"added":1,"duplicates":0,"skipped":0})");
        EXPECT_TRUE(state.set(true, fake.server(), std::string("wyr_0123456789abcdefghij")).ok());
    }
    void answer(Reply reply) { fake.route("/logbook/qsos", std::move(reply)); }
    void ok(const std::string& body) { answer(Reply::json(body)); }
    void queue(int n) {
        for (int i = 0; i < n; ++i) state.queue(log::QsoDto{.call = "K" + std::to_string(i) + "AB", .time_ms = i});
    }
    std::size_t queued() { return state.saved_copy().queue.size(); }
    // Contacts per POST, in order.
    std::vector<std::size_t> posted() {
        std::vector<std::size_t> sizes;
        for (const auto& r : fake.requests()) sizes.push_back(Json::parse(r.body)["qsos"].size());
        return sizes;
    }

    WyrlogFake fake;
    DataFolder folder;
    std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
    ManualClock clock;
    WyrlogState state{test_setup(folder, store, clock)};
};

TEST_F(Uploader, SendsBatchesOfAHundredWithTheKeyAndCountsWhatWasTaken) {
    queue(250);
    ok(R"({"added":98,"duplicates":2,"skipped":0})");
    for (int i = 0; i < 4; ++i) wyrlog_sync(state);
    EXPECT_EQ(posted(), (std::vector<std::size_t>{100, 100, 50}));
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(state.saved_copy().sent, 300u);
    const auto request = fake.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.at("authorization"), "Bearer wyr_0123456789abcdefghij");
    EXPECT_EQ(request.headers.at("user-agent"), "QuorvaneDecoder/1.3.10");
    EXPECT_EQ(Json::parse(request.body)["qsos"][0]["callsign"], "K0AB");
}

TEST_F(Uploader, SkippedContactsLeaveWithTheBatchAndAreReported) {
    queue(3);
    ok(R"({"added":2,"skipped":1})");
    wyrlog_sync(state);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(state.saved_copy().sent, 2u);
    EXPECT_EQ(state.status()["last_error"], "WYRlog skipped 1 contact(s) (bad data, or the logbook is full).");
}

TEST_F(Uploader, AnAnswerWithoutCountsIsAFailureAndTheContactsStay) {
    for (Reply reply : {Reply::html(), Reply::json(""), Reply::json("[1,2]"), Reply::json(R"({"ok":true})")}) {
        SCOPED_TRACE(reply.body);
        clock.now += 4000;
        queue(1);
        const std::size_t before = queued();
        answer(reply);
        wyrlog_sync(state);
        EXPECT_EQ(queued(), before);
        EXPECT_EQ(state.saved_copy().sent, 0u);
        EXPECT_GT(state.next_try(), clock.now.load());
    }
}

TEST_F(Uploader, GeneralFailuresBackOffLongerAndLonger) {
    queue(1);
    answer(Reply::with_status(503));
    for (const std::int64_t pause : {60, 300, 1800, 1800}) {
        wyrlog_sync(state);
        EXPECT_EQ(state.next_try(), clock.now + pause);
        // One second early nothing is sent; on the second it is.
        const std::size_t sent_so_far = fake.requests().size();
        clock.now = state.next_try() - 1;
        wyrlog_sync(state);
        EXPECT_EQ(fake.requests().size(), sent_so_far);
        clock.now = state.next_try();
    }
    EXPECT_EQ(state.failures(), 4u);
    EXPECT_EQ(queued(), 1u);
    ok(R"({"added":1})");
    wyrlog_sync(state);
    EXPECT_EQ(state.failures(), 0u);
    EXPECT_EQ(state.next_try(), 0);
}

TEST_F(Uploader, EachRefusalHasItsOwnEffect) {
    struct Case {
        unsigned status;
        std::size_t batch_after;
        std::int64_t pause;
        std::uint32_t failures;
        const char* text;
    };
    const Case cases[] = {
        {403, 100, 1800, 0, "WYRlog needs the Standard plan or above to send contacts with an API key."},
        {429, 100, 60, 0, "WYRlog says too many requests; waiting a minute."},
        {413, 1, 0, 0, "WYRlog: too big (413)"},
        {400, 1, 0, 0, "WYRlog: bad (400)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const DataFolder own_folder;
        WyrlogState fresh{test_setup(own_folder, store, clock)};
        ASSERT_TRUE(fresh.set(true, fake.server(), std::string("wyr_0123456789abcdefghij")).ok());
        fresh.queue(log::QsoDto{.call = "K1ABC"});
        fresh.queue(log::QsoDto{.call = "K2ABC"});
        const std::string message = c.status == 413 ? "too big" : "bad";
        answer(Reply::with_status(c.status, R"({"code":"x","message":")" + message + "\"}"));
        wyrlog_sync(fresh);
        EXPECT_EQ(fresh.batch_size(), c.batch_after);
        EXPECT_EQ(fresh.next_try(), c.pause == 0 ? 0 : clock.now + c.pause);
        EXPECT_EQ(fresh.failures(), c.failures);
        EXPECT_EQ(fresh.status()["last_error"], c.text);
        EXPECT_EQ(fresh.saved_copy().queue.size(), 2u);
    }
}

TEST_F(Uploader, DataRefusedAloneDropsThatContactOnly) {
    queue(3);
    answer(Reply::with_status(400));
    wyrlog_sync(state);
    EXPECT_EQ(state.batch_size(), 1u);
    wyrlog_sync(state);
    EXPECT_EQ(posted(), (std::vector<std::size_t>{3, 1}));
    ASSERT_EQ(queued(), 2u);
    EXPECT_EQ(state.saved_copy().queue.front().call, "K1AB");
    EXPECT_NE(state.status()["last_error"].get<std::string>().find("Dropped K0AB"), std::string::npos);
    ok(R"({"added":1})");
    wyrlog_sync(state);
    EXPECT_EQ(state.batch_size(), 100u);
}

TEST_F(Uploader, TooLargeAloneIsAGeneralFailureAndTheContactStays) {
    queue(1);
    answer(Reply::with_status(413));
    wyrlog_sync(state);
    EXPECT_EQ(state.failures(), 0u);
    wyrlog_sync(state);
    EXPECT_EQ(state.failures(), 1u);
    EXPECT_EQ(queued(), 1u);
}

TEST_F(Uploader, ARefusedKeyBlocksUntilADifferentKeyIsSet) {
    queue(1);
    answer(Reply::with_status(401, R"({"message":"expired"})"));
    wyrlog_sync(state);
    EXPECT_EQ(state.status()["last_error"], "WYRlog does not accept this key. Make a new one.");
    {
        // The block outlasts a restart.
        WyrlogState restarted{test_setup(folder, store, clock)};
        EXPECT_EQ(restarted.status()["blocked"], true);
    }
    ok(R"({"added":1})");
    wyrlog_sync(state);
    ASSERT_TRUE(state.set(true, fake.server(), std::string("wyr_0123456789abcdefghij")).ok());
    wyrlog_sync(state);
    EXPECT_EQ(fake.requests().size(), 1u);
    ASSERT_TRUE(state.set(true, fake.server(), std::string("wyr_newer123456789abcdefg")).ok());
    wyrlog_sync(state);
    EXPECT_EQ(fake.requests().size(), 2u);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(Uploader, AnAnswerForAReplacedKeyIsIgnored) {
    queue(1);
    const auto batch = state.take_batch();
    ASSERT_TRUE(batch);
    ASSERT_TRUE(state.set(true, fake.server(), std::string("wyr_newer123456789abcdefg")).ok());
    state.apply_outcome(*batch, WyrlogError{401, "", ""});
    EXPECT_EQ(state.status()["blocked"], false);
    EXPECT_EQ(queued(), 1u);
}

TEST_F(Uploader, OnlyOneStepSendsWhileARequestIsInFlightAndAHoldWaitsForIt) {
    queue(1);
    const auto batch = state.take_batch();
    ASSERT_TRUE(batch);
    EXPECT_FALSE(state.take_batch());
    // A hold waits for the batch in flight, then keeps the next one back until it ends.
    std::atomic<bool> held{false};
    std::thread clearing([&] {
        const WyrlogState::Hold hold(state);
        held = true;
        clock.now += 60;
        EXPECT_FALSE(state.take_batch());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(held);
    state.apply_outcome(*batch, WyrlogError{503, "", ""});
    clearing.join();
    EXPECT_TRUE(held);
    EXPECT_TRUE(state.take_batch());
}

TEST_F(Uploader, AKickWakesTheThreadLongBeforeItsInterval) {
    WyrlogUploader uploader(state, std::chrono::hours(1));
    uploader.start();
    queue(2);
    uploader.kick();
    for (int i = 0; i < 500 && queued() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(queued(), 0u);
}

}  // namespace
}  // namespace wyr::logbook
