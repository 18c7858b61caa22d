/*
 * Tests the clock synchroniser against scripted time servers and a clock that moves only when told
 * to. A test scripts the servers, starts a check through configure() or check_now(), waits for the
 * event that ends it, and then compares the status, the servers asked and the corrected clock. The
 * checks run on the synchroniser's own thread, so the fakes lock their data or keep it atomic. The
 * corrected clock belongs to the whole process, so it is cleared around each test.
 */
#include "clock_synchroniser.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "applog.hpp"
#include "corrected_clock.hpp"
#include "test_support.hpp"
#include "time_sync_test_support.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;
using Answer = std::variant<wire::TimeSample, std::string>;
using testing::TimeSyncEvents;

// A monotonic and a system clock that move only when the test (or a pause) moves them.
class FakeClock {
public:
    static constexpr std::int64_t kStartMs = 1'800'000'000'000;

    // The functions capture `this`, so the fake must outlive the synchroniser that uses them. A
    // pause moves the clock on instead of sleeping, so the pauses between answers cost no real
    // time but do show in the expected times.
    SyncClocks clocks() {
        return {
            [this] {
                return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(moved_ms_.load());
            },
            [this] { return kStartMs + moved_ms_.load(); },
            [this](std::chrono::milliseconds pause) { advance(pause); },
            1ms,
        };
    }
    void advance(std::chrono::milliseconds by) { moved_ms_ += by.count(); }
    std::int64_t system_ms() const { return kStartMs + moved_ms_.load(); }

private:
    // Atomic because the test and the synchroniser's thread both read and move it. Both clocks
    // derive from this one number, so they cannot drift apart.
    std::atomic<std::int64_t> moved_ms_{0};
};

// Time servers by name; a server without an answer does not answer in time.
class ScriptedServers {
public:
    using Script = std::function<Answer()>;

    void set(const std::string& server, Script script) {
        std::lock_guard lock(mutex_);
        scripts_[server] = std::move(script);
    }
    // Offset and delay are in microseconds, while the status reports milliseconds: 123'456 appears
    // there as 123.456.
    void answer(const std::string& server, std::int64_t offset_us, std::int64_t delay_us = 1000) {
        set(server, [=] { return Answer(wire::TimeSample{offset_us, delay_us, 2, "192.0.2.1"}); });
    }
    // Removing the script is enough: query() gives the no-answer text for a server it does not
    // find.
    void silence(const std::string& server) {
        std::lock_guard lock(mutex_);
        scripts_.erase(server);
    }
    SntpQuery query() {
        return [this](const std::string& server, std::chrono::milliseconds) {
            Script script;
            {
                std::lock_guard lock(mutex_);
                calls_.push_back(server);
                if (auto found = scripts_.find(server); found != scripts_.end()) script = found->second;
            }
            // Runs on a copy after the lock is released. A script may block, as in the test that
            // switches off during a query, and the test must still be able to use the other
            // methods meanwhile.
            return script ? script() : Answer(wire::sntp_no_answer_text(server));
        };
    }
    // The servers asked since the last call, in order.
    std::vector<std::string> take_calls() {
        std::lock_guard lock(mutex_);
        // Leaves the list empty, so a call whose result is ignored serves to forget the earlier
        // queries.
        return std::exchange(calls_, {});
    }

private:
    std::mutex mutex_;
    std::map<std::string, Script> scripts_;  // guarded by mutex_
    std::vector<std::string> calls_;         // guarded by mutex_
};

const std::vector<std::string> kServers = {"a.test", "b.test", "c.test", "d.test"};

// A synchroniser on a fake clock with scripted servers, and the events it sends.
struct Harness {
    // Switches on with `server` and waits for the first check.
    nlohmann::json first_check(const std::string& server = "auto", std::uint64_t interval_s = 30) {
        // Switching on is enough to start a check; check_now() is not needed for the first one.
        sync.configure(true, server, interval_s);
        return checked(1);
    }
    // `checks_so_far` counts the failed checks as well as the good ones.
    nlohmann::json next_check(std::uint32_t checks_so_far) {
        sync.check_now();
        return checked(checks_so_far + 1);
    }
    nlohmann::json checked(std::uint32_t checks) {
        auto status = events.wait_for_checks(checks);
        EXPECT_TRUE(status) << "no check ended";
        // If no event came, the empty object makes the caller's at() throw, which ends the test as
        // failed instead of reading a missing value.
        return status.value_or(nlohmann::json::object());
    }

    FakeClock clock;
    ScriptedServers servers;
    TimeSyncEvents events;
    // Declared last on purpose: it is built after the clock, the servers and the events it refers
    // to, and destroyed before them.
    ClockSynchroniser sync{servers.query(), kServers, events, clock.clocks()};
};

// The corrected clock is the process's: each test starts and ends without a correction.
class ClockSynchroniserTest : public ::testing::Test {
protected:
    void SetUp() override { clear_clock_offset(); }
    void TearDown() override { clear_clock_offset(); }
};

std::vector<std::string> times(const std::string& server, int n) {
    return std::vector<std::string>(n, server);
}

TEST_F(ClockSynchroniserTest, AGoodCheckPutsTheChosenOffsetIntoTheCorrectedClock) {
    Harness h;
    auto& [clock, servers, events, sync] = h;
    servers.answer("a.test", 123'456, 2000);
    const auto status = h.first_check();

    EXPECT_TRUE(status.at("synced"));
    EXPECT_DOUBLE_EQ(status.at("offset_ms").get<double>(), 123.456);
    EXPECT_DOUBLE_EQ(status.at("rtt_ms").get<double>(), 2.0);
    EXPECT_EQ(status.at("server"), "a.test");
    EXPECT_EQ(status.at("address"), "192.0.2.1");
    EXPECT_EQ(status.at("stratum"), 2);
    // Both times are those of the start of the check, although the pauses have moved the clock 750
    // ms further by its end.
    EXPECT_EQ(status.at("last_ok_ms"), FakeClock::kStartMs);
    EXPECT_EQ(status.at("last_try_ms"), FakeClock::kStartMs);
    // Three pauses of 250 ms, then the interval.
    EXPECT_EQ(status.at("next_check_ms"), FakeClock::kStartMs + 750 + 30'000);
    EXPECT_EQ(status.at("last_error"), "");
    // The first check asks four times.
    EXPECT_EQ(servers.take_calls(), times("a.test", 4));

    EXPECT_TRUE(clock_offset_valid());
    EXPECT_EQ(clock_offset_us(), 123'456);
}

TEST_F(ClockSynchroniserTest, AFullCheckTriesUpToFourServersAndTheNextStartsWithTheOneThatAnswered) {
    Harness h;
    auto& [clock, servers, events, sync] = h;
    // The first three servers have no script, so each is asked once and found silent before the
    // fourth gives its four answers.
    servers.answer("d.test", 5000);
    h.first_check();
    std::vector<std::string> expected = {"a.test", "b.test", "c.test"};
    for (const auto& d : times("d.test", 4)) expected.push_back(d);
    EXPECT_EQ(servers.take_calls(), expected);

    // A correction is in force: one answer is enough, from the server that answered last.
    const auto status = h.next_check(1);
    EXPECT_EQ(servers.take_calls(), times("d.test", 1));
    EXPECT_EQ(status.at("server"), "d.test");
    EXPECT_EQ(status.at("checks_ok"), 2);
}

TEST_F(ClockSynchroniserTest, AFailedCheckKeepsTheLastGoodOffsetAndRetriesWithinTwentySeconds) {
    // The wait after a failure is the interval, but at most 20 s: 15 s stays 15 s, while 30 s and
    // 600 s both become 20 s.
    const std::pair<std::uint64_t, std::int64_t> retry_ms_by_interval[] = {
        {15, 15'000}, {30, 20'000}, {600, 20'000}};
    for (const auto& [interval_s, retry_ms] : retry_ms_by_interval) {
        SCOPED_TRACE(interval_s);
        // SetUp() runs once for the whole test, so each round has to clear the correction left by
        // the round before.
        clear_clock_offset();
        Harness h;
        auto& [clock, servers, events, sync] = h;
        servers.answer("a.test", 40'000);
        h.first_check("auto", interval_s);
        servers.silence("a.test");
        // Forgets the queries of the first check, so that the comparison below sees those of the
        // failed one alone.
        servers.take_calls();

        const auto failed = h.next_check(1);
        EXPECT_EQ(servers.take_calls(), kServers);
        EXPECT_EQ(
            failed.at("last_error"),
            "a.test did not answer in time; b.test did not answer in time; c.test did not answer in time; "
            "d.test did not answer in time");
        EXPECT_EQ(failed.at("checks_failed"), 1);
        // A failure does not undo the sync: the earlier 40 ms stay in the status and in the
        // corrected clock.
        EXPECT_TRUE(failed.at("synced"));
        EXPECT_DOUBLE_EQ(failed.at("offset_ms").get<double>(), 40.0);
        EXPECT_EQ(failed.at("next_check_ms"), clock.system_ms() + retry_ms);
        EXPECT_TRUE(clock_offset_valid());
        EXPECT_EQ(clock_offset_us(), 40'000);

        // The retry comes by itself once that time has passed.
        clock.advance(std::chrono::milliseconds(retry_ms));
        EXPECT_TRUE(events.wait_for_checks(3));
    }
}

TEST_F(ClockSynchroniserTest, SwitchingOffClearsOnlyTheValidFlagAndKeepsTheFigures) {
    Harness h;
    auto& [clock, servers, events, sync] = h;
    servers.answer("a.test", 250'000);
    h.first_check();
    sync.configure(false, "auto", 30);

    EXPECT_FALSE(clock_offset_valid());
    // The corrected clock reports 0 once its flag is off, while the status still shows the last
    // measured 250 ms.
    EXPECT_EQ(clock_offset_us(), 0);
    const TimeSyncStatus status = sync.status();
    EXPECT_FALSE(status.enabled);
    EXPECT_FALSE(status.synced);
    EXPECT_EQ(status.next_check_ms, 0);
    EXPECT_DOUBLE_EQ(status.offset_ms, 250.0);
    EXPECT_EQ(status.server, "a.test");
    EXPECT_EQ(status.checks_ok, 1u);
    EXPECT_TRUE(events.wait_for([](const nlohmann::json& s) { return !s.at("enabled").get<bool>(); }));

    // While off, asking for a check does nothing.
    servers.take_calls();
    sync.check_now();
    // Real time, because a check that should not happen sends no event to wait for.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(servers.take_calls().empty());
}

TEST_F(ClockSynchroniserTest, TheSettingsAreClampedAndAutomaticModeIsRecognisedInAnyCase) {
    Harness h;
    auto& [clock, servers, events, sync] = h;
    struct Case {
        std::string server;
        std::uint64_t interval_s;
        std::uint64_t interval_in_force;
        std::string choice;
    };
    // Intervals are held between 15 and 3600 s. The choice is trimmed but keeps its letter case,
    // and an empty one becomes "auto".
    const Case cases[] = {
        {" AUTO ", 0, 15, "AUTO"},
        {"", 10, 15, "auto"},
        {"a.test", 5000, 3600, "a.test"},
        {"auto", 60, 60, "auto"},
    };
    servers.answer("a.test", 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        sync.configure(true, c.server, c.interval_s);
        const TimeSyncStatus status = sync.status();
        EXPECT_EQ(status.interval_s, c.interval_in_force);
        EXPECT_EQ(status.choice, c.choice);
    }
    // Each of them asked a.test, the first of the automatic servers or the one named.
    ASSERT_TRUE(events.wait_for_checks(1));
    for (const std::string& asked : servers.take_calls()) EXPECT_EQ(asked, "a.test");
}

TEST_F(ClockSynchroniserTest, ChangingOnlyTheIntervalMovesTheNextCheckWithoutRunningOne) {
    Harness h;
    auto& [clock, servers, events, sync] = h;
    servers.answer("a.test", 1000);
    h.first_check("a.test", 30);
    servers.take_calls();
    clock.advance(5s);
    // The name differs only in case, so it counts as the same server, and only the interval is
    // new.
    sync.configure(true, "A.TEST", 120);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(servers.take_calls().empty());
    // The new interval runs from the moment of the change, not from the last check: 120 s after a
    // clock that already stands 5.75 s past its start.
    EXPECT_EQ(sync.status().next_check_ms, clock.system_ms() + 120'000);
    EXPECT_EQ(sync.status().checks_ok, 1u);
}

TEST_F(ClockSynchroniserTest, AnAnswerMoreThanAnHourOffIsIgnoredAndExactlyAnHourIsTaken) {
    Harness h;
    auto& [clock, servers, events, sync] = h;
    servers.answer("a.test", ClockSynchroniser::kMaxOffsetUs + 1);
    servers.answer("b.test", -ClockSynchroniser::kMaxOffsetUs);
    // Repeats the answer of b.test because a step of an hour also needs a second server to agree.
    servers.answer("c.test", -ClockSynchroniser::kMaxOffsetUs);
    const auto status = h.first_check();
    EXPECT_EQ(status.at("server"), "b.test");
    EXPECT_DOUBLE_EQ(status.at("offset_ms").get<double>(), -3'600'000.0);
    EXPECT_EQ(clock_offset_us(), -ClockSynchroniser::kMaxOffsetUs);

    servers.answer("b.test", ClockSynchroniser::kMaxOffsetUs + 1);
    servers.silence("c.test");
    const auto refused = h.next_check(1);
    // The round starts at b.test, which answered last, and wraps round to a.test at the end.
    EXPECT_EQ(refused.at("last_error"),
              "b.test: its time is more than an hour from this PC's, so it was ignored; "
              "c.test did not answer in time; d.test did not answer in time; "
              "a.test: its time is more than an hour from this PC's, so it was ignored");
}

// One server's word, however often it repeats it, moves the clock at most a minute; a larger
// step waits for a second server to agree, for a named server too.
TEST_F(ClockSynchroniserTest, AStepOfMoreThanAMinuteNeedsASecondServersAgreement) {
    Harness h;
    auto& [clock, servers, events, sync] = h;
    testing::ScopedFolders folders;
    install_program_log(folders.data_home());
    constexpr std::int64_t k59Minutes = 59LL * 60 * 1'000'000;
    servers.answer("a.test", k59Minutes);
    const auto refused = h.first_check();
    // The first server gives its usual four answers; the step is too large for its word alone, so
    // each of the others is asked once for a second opinion.
    EXPECT_EQ(servers.take_calls(), (std::vector<std::string>{"a.test", "a.test", "a.test", "a.test",
                                                              "b.test", "c.test", "d.test"}));
    EXPECT_EQ(
        refused.at("last_error"),
        "a.test: its time is 59.0 min from this PC's and no second time server agreed, so it was not used "
        "(set this computer's clock if it is that far off)");
    EXPECT_FALSE(refused.at("synced"));
    EXPECT_FALSE(clock_offset_valid());

    // A second server within half a second of it: the step is taken.
    servers.answer("c.test", k59Minutes + 400'000);
    const auto stepped = h.next_check(1);
    EXPECT_EQ(stepped.at("last_error"), "");
    EXPECT_EQ(stepped.at("server"), "a.test");
    // The agreeing server only confirms: the offset is that of a.test, without the 400 ms by which
    // c.test differs.
    EXPECT_EQ(clock_offset_us(), k59Minutes);
    EXPECT_NE(read_program_log_tail(10).find("(a.test, 192.0.2.1; c.test agreed)"), std::string::npos)
        << read_program_log_tail(10);

    // A named server that would step the clock back is checked against the automatic ones.
    servers.answer("mine.test", 200'000);
    // Now a.test, b.test and c.test all stand near 59 min and d.test is silent, so no server backs
    // the named one.
    servers.answer("b.test", k59Minutes - 300'000);
    servers.take_calls();
    sync.configure(true, "mine.test", 30);
    const auto named = h.checked(3);
    EXPECT_EQ(clock_offset_us(), k59Minutes);
    EXPECT_NE(named.at("last_error").get<std::string>().find("mine.test: its time is -59.0 min"),
              std::string::npos)
        << named;
    // Only 0.1 s from the answer of mine.test, so the step back has its second server and is
    // taken.
    servers.answer("d.test", 100'000);
    const auto agreed = h.next_check(3);
    EXPECT_EQ(agreed.at("last_error"), "");
    EXPECT_EQ(clock_offset_us(), 200'000);
}

TEST_F(ClockSynchroniserTest, AStepOfMoreThanASecondNeedsTwoAgreeingAnswersOfOneCheckAndIsLogged) {
    Harness h;
    auto& [clock, servers, events, sync] = h;
    testing::ScopedFolders folders;
    install_program_log(folders.data_home());
    // Puts a correction of 0 in force first. Small changes would then need one answer, so the four
    // queries below come from the size of the step.
    servers.answer("a.test", 0);
    h.first_check("a.test");

    // One answer 2.5 s ahead, and silence after it: the clock stays where it was.
    std::atomic<int> answers{0};
    servers.set("a.test", [&]() -> Answer {
        // Only the first query gets an answer; the later ones find the counter above 0 and stay
        // silent.
        if (answers++ == 0) return wire::TimeSample{2'500'000, 1000, 2, "192.0.2.1"};
        return std::string("a.test did not answer in time");
    });
    servers.take_calls();
    const auto refused = h.next_check(1);
    EXPECT_EQ(servers.take_calls(), times("a.test", 4));
    EXPECT_EQ(refused.at("last_error"),
              "a.test: its time is 2.5 s from this PC's and no second answer agreed, so it was not used");
    EXPECT_EQ(refused.at("checks_failed"), 1);
    EXPECT_EQ(clock_offset_us(), 0);

    // Answers that agree within 50 ms move it.
    answers = 0;
    servers.set("a.test", [&]() -> Answer {
        // The four answers are 2.50, 2.52, 2.54 and 2.56 s. The first and the last lie 60 ms
        // apart, but each is within 50 ms of its neighbour.
        return wire::TimeSample{2'500'000 + 20'000 * answers++, 1000, 2, "192.0.2.1"};
    });
    const auto stepped = h.next_check(2);
    EXPECT_TRUE(stepped.at("synced"));
    EXPECT_EQ(stepped.at("last_error"), "");
    // The last of the four answers is the one that counts: 2'500'000 + 3 * 20'000 microseconds.
    EXPECT_NEAR(static_cast<double>(clock_offset_us()), 2'560'000.0, 1.0);
    EXPECT_NE(read_program_log_tail(10).find(
                  "stepped the program clock from +0.000 s to +2.560 s (a.test, 192.0.2.1)"),
              std::string::npos)
        << read_program_log_tail(10);
}

TEST_F(ClockSynchroniserTest, AnAnswerThatArrivesAfterSwitchingOffChangesNothing) {
    Harness h;
    auto& [clock, servers, events, sync] = h;
    std::mutex gate;
    // Holds the scripted answer back until the test has switched the synchroniser off.
    std::unique_lock held(gate);
    std::atomic<bool> asked{false};
    servers.set("a.test", [&]() -> Answer {
        asked = true;
        std::lock_guard wait_for_test(gate);
        return wire::TimeSample{300'000, 1000, 2, "192.0.2.1"};
    });
    sync.configure(true, "a.test", 30);
    while (!asked) std::this_thread::sleep_for(1ms);
    // Has to return while the query is still blocked. If configure() waited for it, the test would
    // hang, since the gate opens only further down.
    sync.configure(false, "a.test", 30);
    // Counted after switching off, so the event of that change is included and any later one would
    // come from the late answer.
    const std::size_t events_before = events.count();
    held.unlock();
    std::this_thread::sleep_for(100ms);

    EXPECT_EQ(events.count(), events_before);
    EXPECT_FALSE(clock_offset_valid());
    EXPECT_EQ(sync.status().checks_ok, 0u);
    EXPECT_FALSE(sync.status().synced);
}

// Needs no fixture: it turns a default status into JSON and does not touch the process's clock.
TEST(TimeSyncStatusJson, HasItsFifteenKeysInOrder) {
    const auto json = time_sync_status_json(TimeSyncStatus{});
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"enabled", "synced", "offset_ms", "rtt_ms", "server", "address",
                                        "stratum", "last_ok_ms", "last_try_ms", "next_check_ms", "checks_ok",
                                        "checks_failed", "last_error", "interval_s", "choice"}));
    // Compares the whole text, which also fixes the defaults and the number format: the two
    // durations in milliseconds print as 0.0, the counters and times as 0.
    EXPECT_EQ(
        json.dump(),
        R"({"enabled":false,"synced":false,"offset_ms":0.0,"rtt_ms":0.0,"server":"","address":"","stratum":0,)"
        R"("last_ok_ms":0,"last_try_ms":0,"next_check_ms":0,"checks_ok":0,"checks_failed":0,"last_error":"",)"
        R"("interval_s":30,"choice":"auto"})");
}

}  // namespace
}  // namespace wyr
