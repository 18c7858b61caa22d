/*
 * Checks how AccountTokens gets relay tokens and how it polls for a claimed pairing, against a
 * fake account service and a fake host that records what it is told. refresh() runs on the
 * caller's thread and leaves its result in the host's token book, shown states and token list.
 * spawn_claim_poll() works in the background, and resetting the AccountTokens object waits for its
 * end, after which the host's plain fields can be read. Back-off and the claim window follow a
 * clock moved by hand, while the pauses between polls are real time.
 */
#include "account_tokens.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "account_fakes.hpp"

namespace wyr::phone {
namespace {

using namespace std::chrono_literals;
using remote::LinkState;
using remote::LinkStateKind;
using testing::AccountService;
using testing::FakeAccountHost;
using wyr::testing::Reply;
using Clock = AccountTokens::Clock;

constexpr const char* kFreshToken = R"({"token":"tok-1","tier":"free","token_expires_at":2000,"refresh_after":1000})";

// A clock the test moves by hand.
struct ManualClock {
    // Atomic because a route's handler advances the clock while the poll reads it from its own
    // task.
    std::atomic<Clock::rep> ticks{Clock::now().time_since_epoch().count()};
    Clock::time_point now() const { return Clock::time_point(Clock::duration(ticks.load())); }
    void advance(Clock::duration by) { ticks += by.count(); }
};

// A decoder that is already linked; the claim tests clear the secret before they start. The
// AccountTokens from tokens() reads the clock through this object, so it has to be destroyed
// first, which declaring it after the fixture ensures.
struct Linked {
    AccountService service;
    FakeAccountHost host;
    ManualClock clock;
    // The window is measured on the manual clock, so it closes only when a test advances it. The
    // pause between polls passes in real time, or a clock at rest would stop the poll.
    ClaimWaits waits{.every = 5ms, .window = 600'000ms, .save_pause = 1ms};

    Linked() {
        host.saved.relay_url = service.relay.url();
        host.saved.decoder_secret = "sec-1";
    }
    std::unique_ptr<AccountTokens> tokens() {
        return std::make_unique<AccountTokens>(host, "1.3.10", testing::quick_limits(), waits,
                                               [this] { return clock.now(); });
    }
    std::size_t asked(std::string_view path) const {
        std::size_t count = 0;
        // The comparison adds 0 or 1, so claim and token requests to the same host are counted
        // apart.
        for (const auto& request : service.relay.account_requests()) count += request.target == path;
        return count;
    }
};

TEST(TokenRefresh, BacksOffAfterEachFailureUntilATokenComes) {
    Linked linked;
    const auto tokens = linked.tokens();
    linked.service.relay.route("/v1/decoder/token", Reply{.status = 503, .body = ""});
    // The waits climb from 5 to 60 seconds and stay there; the second 60 proves the cap.
    for (const int wait : {5, 10, 30, 60, 60}) {
        tokens->refresh();
        const auto book = linked.host.token_book();
        ASSERT_TRUE(book.retry_at);
        // The clock has not moved since refresh() read it, so the difference is exact.
        EXPECT_EQ(*book.retry_at - linked.clock.now(), std::chrono::seconds(wait));
        EXPECT_FALSE(book.in_flight);
        // One second is shorter than every wait in the list, so each further refresh() comes
        // before retry_at and still asks. Holding back until that time is the tick's work, not
        // refresh()'s.
        linked.clock.advance(1s);
    }
    EXPECT_EQ(linked.host.token_book().failures, 5u);
    EXPECT_EQ(linked.host.shown_states().back().kind, LinkStateKind::unreachable);

    linked.service.relay.route("/v1/decoder/token", Reply::json(kFreshToken));
    tokens->refresh();
    const auto book = linked.host.token_book();
    EXPECT_FALSE(book.retry_at);
    // One success clears the retry time and the failure count together.
    EXPECT_EQ(book.failures, 0u);
    EXPECT_EQ(book.refresh_after, 1000);
    EXPECT_EQ(linked.host.tokens, std::vector<std::string>{"tok-1"});
    EXPECT_EQ(linked.host.shown_states().back().kind, LinkStateKind::active);
    const auto last = linked.service.relay.account_requests().back();
    EXPECT_EQ(last.headers.at("x-wyr-decoder-version"), "1.3.10");
    EXPECT_EQ(last.body, R"({"decoder_secret":"sec-1","device_id":"dec-1"})");
}

TEST(TokenRefresh, EachRefusalShowsItsLinkState) {
    struct Case {
        Reply reply;
        LinkState state;
        bool backs_off;
    };
    // A 403 is told apart by its body: two codes have states of their own, and the one with only
    // an error text shows as suspended. The sixth reply carries a token but no refresh_after, so
    // it counts as a failure and the token is not used.
    const Case cases[] = {
        {Reply::with_status(403, R"({"code":"no_plan"})"), {LinkStateKind::no_plan, {}}, true},
        {Reply::with_status(403, R"({"code":"declaration_required"})"), {LinkStateKind::declaration, {}}, true},
        {Reply::with_status(403, R"({"error":"account suspended"})"), {LinkStateKind::suspended, {}}, true},
        {Reply::with_status(404, R"({"error":"no such decoder"})"), {LinkStateKind::error, "no such decoder"}, true},
        {Reply::with_status(429, "{}"), {LinkStateKind::unreachable, {}}, true},
        {Reply::json(R"({"token":"t","tier":"free","token_expires_at":1})"), {LinkStateKind::unreachable, {}}, true},
        {Reply::with_status(401, "{}"), {LinkStateKind::removed, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.body);
        // A new fixture for each case, so that one shown state and at most one failure can be
        // expected.
        Linked linked;
        const auto tokens = linked.tokens();
        linked.service.relay.route("/v1/decoder/token", c.reply);
        tokens->refresh();
        const auto shown = linked.host.shown_states();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, c.state.kind);
        EXPECT_EQ(shown[0].error_text, c.state.error_text);
        EXPECT_EQ(linked.host.token_book().retry_at.has_value(), c.backs_off);
        EXPECT_EQ(linked.host.token_book().failures, c.backs_off ? 1u : 0u);
        EXPECT_TRUE(linked.host.tokens.empty());
        // Only a 401 drops the decoder: its secret goes, on disk too, and the relay link stops.
        EXPECT_EQ(linked.host.saved.decoder_secret.empty(), !c.backs_off);
        EXPECT_EQ(linked.host.relay_stops.load(), c.backs_off ? 0 : 1);
    }
}

TEST(TokenRefresh, AsksNothingWhenOffUnlinkedOrAlreadyAsking) {
    Linked linked;
    const auto tokens = linked.tokens();
    linked.service.relay.route("/v1/decoder/token", Reply::json(kFreshToken));
    linked.host.switched_on = false;
    tokens->refresh();
    linked.host.switched_on = true;
    // The switch is back on here, so the missing secret alone has to stop the second call.
    linked.host.saved.decoder_secret.clear();
    tokens->refresh();
    EXPECT_EQ(linked.service.relay.account_requests().size(), 0u);
    EXPECT_EQ(linked.host.events, 0);

    // Two at once: one request, the second caller back at once without an event.
    linked.host.saved.decoder_secret = "sec-1";
    // The first answer comes late enough that the second caller is surely back before it, even on a
    // busy machine.
    linked.service.relay.route("/v1/decoder/token", Reply{.body = kFreshToken, .delay_before_headers = 1s});
    std::thread first([&] { tokens->refresh(); });
    // Once the request has reached the service, the first caller is surely in flight and the
    // second call meets it.
    ASSERT_TRUE(linked.service.relay.wait_account_requests(1));
    EXPECT_TRUE(linked.host.token_book().in_flight);
    tokens->refresh();
    EXPECT_EQ(linked.host.events, 0);
    first.join();
    EXPECT_EQ(linked.asked("/v1/decoder/token"), 1u);
    // The one event comes from the caller that asked.
    EXPECT_EQ(linked.host.events, 1);
}

TEST(TokenRefresh, ATokenThatArrivesAfterTheSwitchOffStartsNoRelayLink) {
    Linked linked;
    const auto tokens = linked.tokens();
    // The handler runs after refresh() has found the switch on and before it gets the answer, so
    // the switch has to be checked again when the token arrives.
    linked.service.relay.route("/v1/decoder/token", [&](const auto&) {
        linked.host.switched_on = false;
        return Reply::json(kFreshToken);
    });
    tokens->refresh();
    EXPECT_TRUE(linked.host.tokens.empty());
    // The answer is still booked; only the start of the relay link is left out.
    EXPECT_EQ(linked.host.token_book().refresh_after, 1000);
}

TEST(ClaimPoll, AsksUntilClaimedThenFetchesTheFirstToken) {
    Linked linked;
    linked.host.saved.decoder_secret.clear();
    std::atomic<int> claims{0};
    linked.service.relay.route("/v1/decoder/claim", [&](const auto&) {
        // Neither a pending answer nor a 503 ends the poll; the third answer brings the secret.
        const int n = ++claims;
        if (n == 1) return Reply::json(R"({"status":"pending"})");
        if (n == 2) return Reply::with_status(503, "");
        return Reply::json(R"({"decoder_secret":"sec-claimed"})");
    });
    linked.service.relay.route("/v1/decoder/token", Reply::json(kFreshToken));
    auto tokens = linked.tokens();
    // The last argument is the pairing's generation, which has to match the host's for the poll to
    // ask at all.
    tokens->spawn_claim_poll(linked.service.relay.url(), "dec-1", "c0de", 1);
    // Three claims and the token fetch that follows make four requests.
    ASSERT_TRUE(linked.service.relay.wait_account_requests(4));
    tokens.reset();  // waits for the poll's end
    EXPECT_EQ(claims.load(), 3);
    EXPECT_EQ(linked.host.on_disk.decoder_secret, "sec-claimed");
    EXPECT_EQ(linked.host.tokens, std::vector<std::string>{"tok-1"});
    const auto requests = linked.service.relay.account_requests();
    EXPECT_EQ(requests[0].body, R"({"claim_code":"c0de","device_id":"dec-1"})");
    // Unlike the token request, the claim goes out without the version header.
    EXPECT_FALSE(requests[0].has_header("x-wyr-decoder-version"));
}

TEST(ClaimPoll, EndsOnADefiniteAnswerANewerPairingOrAFailedSave) {
    {
        Linked linked;
        linked.host.saved.decoder_secret.clear();
        // A 400 is final, where the 503 in the test above was asked again.
        linked.service.relay.route("/v1/decoder/claim", Reply::with_status(400, R"({"error":"bad claim code"})"));
        auto tokens = linked.tokens();
        tokens->spawn_claim_poll(linked.service.relay.url(), "dec-1", "c0de", 1);
        ASSERT_TRUE(linked.service.relay.wait_account_requests(1));
        tokens.reset();
        EXPECT_EQ(linked.asked("/v1/decoder/claim"), 1u);
        ASSERT_EQ(linked.host.shown_states().size(), 1u);
        EXPECT_EQ(linked.host.shown_states()[0].error_text, "bad claim code");
    }
    {
        Linked linked;
        linked.host.saved.decoder_secret.clear();
        // The poll below is started for generation 1, which the host has already left behind.
        linked.host.generation = 2;
        auto tokens = linked.tokens();
        tokens->spawn_claim_poll(linked.service.relay.url(), "dec-1", "c0de", 1);
        // Ten poll periods, enough for a wrongly sent request to show up.
        std::this_thread::sleep_for(50ms);
        tokens.reset();
        EXPECT_EQ(linked.service.relay.account_requests().size(), 0u) << "an older pairing asks nothing";
    }
    {
        Linked linked;
        linked.host.saved.decoder_secret.clear();
        // As many failures as the poll makes attempts: a fifth attempt would succeed and raise the
        // count checked below.
        linked.host.failing_saves = 4;
        linked.service.relay.route("/v1/decoder/claim", Reply::json(R"({"decoder_secret":"sec-claimed"})"));
        auto tokens = linked.tokens();
        tokens->spawn_claim_poll(linked.service.relay.url(), "dec-1", "c0de", 1);
        ASSERT_TRUE(linked.service.relay.wait_account_requests(1));
        // The claim request arrives before the saves are tried, so wait for the error to be shown,
        // for about a second at the least before giving up.
        for (int i = 0; i < 200 && linked.host.shown_states().empty(); ++i) std::this_thread::sleep_for(5ms);
        tokens.reset();
        EXPECT_EQ(linked.host.save_attempts, 4);
        ASSERT_EQ(linked.host.shown_states().size(), 1u);
        EXPECT_EQ(linked.host.shown_states()[0].error_text,
                  "Could not save the account link to disk. Check the program's data folder and pair again.");
        // Memory keeps the secret: the tick's next check fetches a token with it.
        EXPECT_EQ(linked.host.saved.decoder_secret, "sec-claimed");
        // A failed save also ends the poll without the token fetch that follows a saved claim.
        EXPECT_EQ(linked.asked("/v1/decoder/token"), 0u);
    }
}

TEST(ClaimPoll, GivesUpWhenItsWindowCloses) {
    Linked linked;
    linked.host.saved.decoder_secret.clear();
    // Each pending answer moves the clock on by a sixth of the window.
    linked.service.relay.route("/v1/decoder/claim", [&](const auto&) {
        // Six answers of 100 s use up the 600 s window, so a seventh claim is not sent.
        linked.clock.advance(100s);
        return Reply::json("{}");
    });
    auto tokens = linked.tokens();
    tokens->spawn_claim_poll(linked.service.relay.url(), "dec-1", "c0de", 1);
    ASSERT_TRUE(linked.service.relay.wait_account_requests(6));
    // Twenty poll periods of real time, in which a seventh claim would have come.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(linked.asked("/v1/decoder/claim"), 6u);
    // Running out of time is silent: no error state is shown.
    EXPECT_TRUE(linked.host.shown_states().empty());
}

}  // namespace
}  // namespace wyr::phone
