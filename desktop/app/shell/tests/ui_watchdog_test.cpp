/*
 * Checks when the watchdog reloads a page that has stopped sending heartbeats, and when it must
 * hold back. The fixture supplies the window state, the transmission flag, the reload action and
 * the clock from its own members, so a test sets those and calls check() itself instead of
 * sleeping. The heartbeat and the restart count are process-wide atomics, cleared before and after
 * each fixture test.
 */
#include "ui_watchdog.hpp"

#include <stdlib.h>

#include <gtest/gtest.h>

#include "applog.hpp"
#include "test_support.hpp"
#include "ui_heartbeat.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;

// Silence limits short enough to pass within a test, and one that never passes.
constexpr std::uint64_t kShortLimit = 40;
// One hour, against the 60 ms of silence that go_silent() makes.
constexpr std::uint64_t kLongLimit = 3'600'000;

// A watchdog over a fake main window that counts its reloads, on a clock the test moves.
class Watchdog : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        UI_HEARTBEAT_MS.store(0);
        UI_RESTART_COUNT.store(0);
    }

    // The callbacks read the fixture's members when they are called, so later changes to these are
    // seen. The watchdog must not outlive the fixture.
    UiWatchdog watchdog(std::uint64_t limit) {
        return UiWatchdog({[this] { return window; }, [this] { ++reloads; }, [this] { return transmitting; }},
                          {10ms, limit}, [this] { return now_ms; });
    }
    // A heartbeat now, then a silence longer than the short limit.
    void go_silent() {
        // With the clock at 1'000'000 the heartbeat is stored as 1'000'000 and the clock moves on
        // to 1'000'060: 60 ms of silence against a limit of 40.
        UI_HEARTBEAT_MS.store(now_ms);
        now_ms += kShortLimit + 20;
    }

    // Starts above 0, because a stored heartbeat of 0 means that none has come yet.
    std::uint64_t now_ms = 1'000'000;
    // Present, visible and not minimised: the state in which a silent page is reloaded.
    MainWindowState window{true, true, false};
    bool transmitting = false;
    int reloads = 0;
};

TEST_F(Watchdog, ReloadsASilentPageCountsTheRestartAndLogsIt) {
    testing::ScopedFolders folders;
    install_program_log(folders.root());
    go_silent();
    const std::uint64_t silent_since = UI_HEARTBEAT_MS.load();
    // Each check uses a new watchdog, so what carries over between checks is the heartbeat and the
    // count, not the object.
    EXPECT_TRUE(watchdog(kShortLimit).check());
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(UI_RESTART_COUNT.load(), 1u);
    EXPECT_GT(UI_HEARTBEAT_MS.load(), silent_since);
    // The first 25 characters of the entry are left out of the comparison. The 60 ms of silence
    // are given in whole seconds, hence "0 s".
    EXPECT_EQ(read_program_log_tail(1).substr(25),
              "[ui] window page stopped answering for 0 s (the 'page is having a problem' / black screen): "
              "reloading it, restart number 1 since the program started");

    // The reload refreshed the heartbeat: the next silence is counted from it.
    EXPECT_FALSE(watchdog(kShortLimit).check());
    go_silent();
    EXPECT_TRUE(watchdog(kShortLimit).check());
    EXPECT_EQ(UI_RESTART_COUNT.load(), 2u);
    EXPECT_NE(read_program_log_tail(1).find("restart number 2 since"), std::string::npos);
}

TEST_F(Watchdog, LeavesThePageAloneWhenItMustNot) {
    struct Case {
        const char* what;
        bool heartbeat;
        MainWindowState window;
        bool transmitting;
        std::uint64_t limit;
        // Whether the check moves the heartbeat up to now. It does while no window can be seen, so
        // that this silence does not count once the window is back. It does not during a
        // transmission, so the silence goes on counting.
        bool heartbeat_refreshed;
    };
    const Case cases[] = {
        {"no heartbeat yet", false, {true, true, false}, false, kShortLimit, false},
        {"silence within the limit", true, {true, true, false}, false, kLongLimit, false},
        {"no main window", true, {false, true, false}, false, kShortLimit, true},
        {"a transmission runs or is armed", true, {true, true, false}, true, kShortLimit, false},
        {"window hidden", true, {true, false, false}, false, kShortLimit, true},
        {"window minimised", true, {true, true, true}, false, kShortLimit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        // Otherwise the heartbeat keeps the 0 from reset(), which is the "no heartbeat yet" case.
        if (c.heartbeat) go_silent();
        window = c.window;
        transmitting = c.transmitting;
        const std::uint64_t before = UI_HEARTBEAT_MS.load();
        EXPECT_FALSE(watchdog(c.limit).check());
        // Not cleared between cases, so a reload in one case would fail the later ones too.
        EXPECT_EQ(reloads, 0);
        EXPECT_EQ(UI_RESTART_COUNT.load(), 0u);
        if (c.heartbeat_refreshed) {
            EXPECT_GT(UI_HEARTBEAT_MS.load(), before);
        } else {
            EXPECT_EQ(UI_HEARTBEAT_MS.load(), before);
        }
    }
    // Once the transmission is over, the silent page is reloaded.
    reset();
    go_silent();
    window = {true, true, false};
    transmitting = false;
    EXPECT_TRUE(watchdog(kShortLimit).check());
}

TEST(WatchdogTiming, TakesPositiveMillisecondsFromTheEnvironmentAndIgnoresTheRest) {
    struct Case {
        const char* check;
        const char* silence;
        long expected_check;
        std::uint64_t expected_silence;
    };
    // Each variable is judged by itself: "250" with "abc" takes the 250 and leaves the silence
    // limit at its default of 150000. Zero, a negative number, trailing letters and an empty text
    // all give the default.
    const Case cases[] = {
        {nullptr, nullptr, 15000, 150000}, {"100", "300", 100, 300},    {"0", "-5", 15000, 150000},
        {"10ms", "", 15000, 150000},       {"250", "abc", 250, 150000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.check ? c.check : "unset") + " / " + (c.silence ? c.silence : "unset"));
        // Null removes the variable, which is a different case from the empty text in the fourth
        // row.
        c.check ? ::setenv("WYR_WATCHDOG_CHECK_MS", c.check, 1) : ::unsetenv("WYR_WATCHDOG_CHECK_MS");
        c.silence ? ::setenv("WYR_WATCHDOG_SILENCE_MS", c.silence, 1) : ::unsetenv("WYR_WATCHDOG_SILENCE_MS");
        const WatchdogTiming timing = WatchdogTiming::from_environment();
        EXPECT_EQ(timing.check_every.count(), c.expected_check);
        EXPECT_EQ(timing.silence_limit_ms, c.expected_silence);
    }
    ::unsetenv("WYR_WATCHDOG_CHECK_MS");
    ::unsetenv("WYR_WATCHDOG_SILENCE_MS");
}

}  // namespace
}  // namespace wyr
