// The relay link's tick on a clock the test moves: the guard's deadlines, the pairing window,
// when a token refresh is asked for, and that a pass never waits for one.
#include <future>

#include "phone_test_support.hpp"

namespace wyr::phone {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using remote::LinkState;
using remote::LinkStateKind;
using testing::Harness;

// Switches the service on, linked and with a rig, and lets `phone` arm for `secs`.
void arm(Harness& h, const std::string& phone = "app-1", std::uint16_t secs = 60) {
    // All steps share one hold of the lock, so a running tick thread cannot see the set-up half
    // done. The arm command comes last because the guard refuses it without the rig, and its
    // outputs are not needed here.
    h.app->locked([&](WyrAppRecord& r) {
        h.app->load_saved(r);
        (void)r.service.configure_remote(true, true, 300);
        r.service.set_station(true, true);
        (void)r.service.set_link_state(LinkState{LinkStateKind::active, {}});
        (void)r.service.handle_phone_command(h.now(), remote::CommandSource::phone, phone,
                                             remote::from_phone::ArmTx{1, secs});
        // A failed ASSERT returns from this lambda only; the calling test goes on, with the
        // failure recorded.
        ASSERT_TRUE(r.service.armed());
    });
}

bool armed(Harness& h) {
    return h.app->locked([](WyrAppRecord& r) { return r.service.armed(); });
}

TEST(Tick, TheGuardEndsTheArmingOnTheFirstPassPastItsLimits) {
    struct Case {
        std::string name;
        // Nanoseconds, so that a case can lie a single one past a limit.
        std::chrono::nanoseconds after;
        std::uint16_t arm_secs;
        std::optional<std::string> reason;  // none: still armed
    };
    // The two limits treat their edge differently. A heartbeat exactly 6 s old still counts and is
    // lost one nanosecond later, while a 5 s arming ends at exactly 5 s. At 10 s both are past,
    // and the timeout is the reason given. No heartbeat is sent here, so the age runs from the
    // arming itself.
    const std::vector<Case> cases = {
        {"heartbeat exactly 6 s old", 6s, 60, std::nullopt},
        {"heartbeat 6 s and a nanosecond old", 6s + 1ns, 60, "heartbeat_lost"},
        {"deadline reached", 5s, 5, "timeout"},
        {"deadline and heartbeat both past", 10s, 5, "timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        arm(h, "app-1", c.arm_secs);
        h.events.clear();
        h.advance(c.after);
        h.app->tick_pass();
        EXPECT_EQ(armed(h), !c.reason);
        EXPECT_EQ(h.halts, c.reason ? 1 : 0);
        const auto halts = h.events.named("wyrapp-halt");
        // A pass that ends nothing shows nothing.
        EXPECT_EQ(h.events.named("wyrapp-state").size(), c.reason ? 1u : 0u);
        if (!c.reason) {
            EXPECT_TRUE(halts.empty());
            continue;
        }
        ASSERT_EQ(halts.size(), 1u);
        EXPECT_EQ(halts[0].payload, *c.reason);
        // The transmitter is stopped before the phones or the page hear of it.
        const auto all = h.events.all();
        // State first and log last, which puts the one halt event between them.
        EXPECT_EQ(all.front().name, "wyrapp-state");
        EXPECT_EQ(all.back().name, "wyrapp-log");
    }
}

TEST(Tick, OnlyTheArmingPhonesHeartbeatsKeepItAlive) {
    Harness h;
    arm(h, "app-1");
    h.advance(4s);
    // If this heartbeat from the other phone counted, it would be only 2.001 s old at the pass
    // below and the arming would hold. The arming phone has by then been silent for 6.001 s.
    h.app->locked([&](WyrAppRecord& r) {
        (void)r.service.handle_phone_command(h.now(), remote::CommandSource::phone, "app-2",
                                             remote::from_phone::Heartbeat{1});
    });
    h.advance(2s + 1ms);
    h.app->tick_pass();
    EXPECT_FALSE(armed(h));
    EXPECT_EQ(h.halts, 1);
}

TEST(Tick, APassNeverWaitsForATokenRefresh) {
    Harness h;
    // Shared with the refresh, which may still be returning from its wait when this test ends.
    const auto release = std::make_shared<std::promise<void>>();
    const std::shared_future<void> released = release->get_future().share();
    const auto begun = std::make_shared<std::promise<void>>();
    std::future<void> has_begun = begun->get_future();
    // A promise can be set only once, so this refresh may run a single time. The test makes five
    // passes, and only the fourth checks the token.
    h.refresh = [released, begun](WyrApp&) {
        begun->set_value();
        released.wait();
    };
    arm(h);
    // Without a secret the check would ask for nothing. It is set after arm(), which loads the
    // saved record.
    h.app->locked([](WyrAppRecord& r) { r.saved.decoder_secret = "dsec-1234"; });
    for (int pass = 0; pass < 4; ++pass) h.app->tick_pass();  // the fourth checks the token
    // Makes sure the refresh is really hanging before the heartbeat is put to the test.
    has_begun.wait();
    // The refresh hangs; the next passes still enforce the heartbeat.
    h.advance(7s);
    // If a pass waited for the refresh, the test would stop here for good, since the release comes
    // only at the end.
    h.app->tick_pass();
    EXPECT_FALSE(armed(h));
    EXPECT_EQ(h.halts, 1);
    // Closing the phone waits for the refresh task, so the task has to be let go before the
    // harness is destroyed.
    release->set_value();
}

TEST(Tick, AskForATokenEverySecondSecondOnlyWhenOneIsDue) {
    struct Case {
        std::string name;
        // Changes one condition of a decoder that is otherwise due for a token; now lets a case
        // place its retry time on either side of the clock.
        std::function<void(WyrAppRecord&, GuardClock::time_point now)> set;
        int refreshes;
    };
    const std::vector<Case> cases = {
        {"linked and switched on", [](WyrAppRecord&, auto) {}, 1},
        {"not linked", [](WyrAppRecord& r, auto) { r.saved.decoder_secret.clear(); }, 0},
        {"switched off", [](WyrAppRecord& r, auto) { (void)r.service.configure_remote(false, false, 300); }, 0},
        {"a fetch in flight", [](WyrAppRecord& r, auto) { r.token_fetch_in_flight = true; }, 0},
        {"removed by the server",
         [](WyrAppRecord& r, auto) { (void)r.service.set_link_state(LinkState{LinkStateKind::removed, {}}); }, 0},
        {"a retry still ahead", [](WyrAppRecord& r, auto now) { r.retry_at = now + 10s; }, 0},
        {"a retry time passed", [](WyrAppRecord& r, auto now) { r.retry_at = now - 1s; }, 1},
        {"a token not due yet but no relay link", [](WyrAppRecord& r, auto) { r.refresh_after = 1'800'000'000; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.app->locked([&](WyrAppRecord& r) {
            h.app->load_saved(r);
            (void)r.service.configure_remote(true, false, 300);
            (void)r.service.set_link_state(LinkState{LinkStateKind::active, {}});
            r.saved.decoder_secret = "dsec-1234";
            // Runs last, so that the case overrides the common set-up and not the other way round.
            c.set(r, h.now());
        });
        for (int pass = 0; pass < 3; ++pass) h.app->tick_pass();
        EXPECT_EQ(h.refreshes, 0);  // passes 1 to 3 never ask
        h.app->tick_pass();
        h.phone.reset();  // waits for the refresh task
        EXPECT_EQ(h.refreshes, c.refreshes);
    }
}

TEST(Tick, AnExpiredPairingWindowClosesOnceAndIsShownOnce) {
    Harness h;
    // Opens the window by hand, with the deadline and the open flag set under the same lock; the
    // pass needs both.
    h.app->locked([&](WyrAppRecord& r) {
        h.app->load_saved(r);
        r.pairing_deadline = h.now() + kPairingWindow;
        r.service.set_pairing_open(true);
    });
    // One nanosecond before the deadline the window is still open. The next advance lands exactly
    // on it, and that already closes it.
    h.advance(kPairingWindow - 1ns);
    h.app->tick_pass();
    EXPECT_TRUE(h.events.named("wyrapp-state").empty());
    h.advance(1ns);
    h.app->tick_pass();
    // A second pass past the deadline, to prove that the closing is not shown again.
    h.app->tick_pass();
    const auto states = h.events.named("wyrapp-state");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].payload["pairing_open"], false);
}

TEST(RelayLink, ATokenThatArrivesAfterSwitchOffStartsNoLink) {
    Harness h;
    h.configure(true, true);
    h.configure(false, true);
    // start_remote_link has to look at the switch itself: it gets a usable token here and still
    // leaves the client null.
    const bool started = h.app->locked([&](WyrAppRecord& r) {
        h.app->start_remote_link(r, "late-token-9876");
        return r.client != nullptr;
    });
    EXPECT_FALSE(started);
}

TEST(RelayLink, TheTickThreadRunsOnItsOwnTimer) {
    // The argument turns on the tick thread, so no pass is called by hand in this test.
    Harness h(true);
    h.configure(true, true);
    arm(h);
    h.advance(7s);
    // Real time: within a few periods of the thread's own timer.
    EXPECT_TRUE(h.events.wait_for("wyrapp-halt", [](const json& reason) { return reason == "heartbeat_lost"; }, 5s));
    // The transmitter is stopped before the halt event goes out, so the count is already right
    // once the event has been seen.
    EXPECT_EQ(h.halts, 1);
}

}  // namespace
}  // namespace wyr::phone
