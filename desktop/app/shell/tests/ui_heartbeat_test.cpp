/*
 * Checks the uptime arithmetic on made-up clock readings, and the heartbeat between two readings
 * of the real clock.
 */
#include "ui_heartbeat.hpp"

#include <gtest/gtest.h>

namespace {
using namespace std::chrono;

TEST(UptimeMs, CountsWholeMillisecondsPlusOne) {
    // Five hours in, so that the cases can step back 10 s without passing the clock's zero.
    const auto start = steady_clock::time_point{} + hours(5);
    struct Case {
        nanoseconds elapsed;
        std::uint64_t expected;
    };
    // For the longest case, 150 s and 999'999'999 ns hold 150'999 whole milliseconds, so 151'000
    // is expected.
    const Case cases[] = {
        {nanoseconds(0), 1},        // never 0, even at the start
        {nanoseconds(999'999), 1},  // truncated, not rounded
        {nanoseconds(1'000'000), 2}, {seconds(150) + nanoseconds(999'999'999), 150'000 + 999 + 1},
        {-nanoseconds(1), 1},  // a clock earlier than the start reads 1
        {-seconds(10), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wyr::uptime_ms_between(start, start + c.elapsed), c.expected) << c.elapsed.count() << " ns";
}

TEST(UiAlive, RecordsTheHeartbeatAndAnswersTheRestartCount) {
    wyr::UI_HEARTBEAT_MS.store(0);
    const std::uint64_t before = wyr::uptime_ms();
    EXPECT_EQ(wyr::ui_alive(), 0u);
    const std::uint64_t heartbeat = wyr::UI_HEARTBEAT_MS.load();
    EXPECT_GE(heartbeat, before);
    // The exact time is unknown, so it is bounded from both sides.
    EXPECT_LE(heartbeat, wyr::uptime_ms());

    wyr::UI_RESTART_COUNT.fetch_add(3);
    EXPECT_EQ(wyr::ui_alive(), 3u);
    EXPECT_GE(wyr::UI_HEARTBEAT_MS.load(), heartbeat);
    wyr::UI_RESTART_COUNT.store(0);
}

}  // namespace
