/*
 * Checks that events reach the sink only from the run begun last, and from no run once end_runs
 * has been called.
 */
#include "run_events.hpp"

#include <gtest/gtest.h>

#include "receive_test_support.hpp"

namespace wyr {
namespace {

TEST(RunEvents, OnlyTheNewestRunIsHeard) {
    testing::RecordingEvents windows;
    RunEvents runs(windows);
    const auto first = runs.begin_run();
    first->emit("rx-state", {{"state", "running"}});
    const auto second = runs.begin_run();
    first->emit("rx-state", {{"state", "stopped"}});  // a stopped run speaking late
    second->emit("slot", {{"slot_ms", 15000}});
    // Ends the second run without starting another, so the slot at 30000 below must not be heard.
    runs.end_runs();
    second->emit("slot", {{"slot_ms", 30000}});

    const auto heard = windows.events();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].payload, (nlohmann::json{{"state", "running"}}));
    EXPECT_EQ(heard[1].payload, (nlohmann::json{{"slot_ms", 15000}}));
}

}  // namespace
}  // namespace wyr
