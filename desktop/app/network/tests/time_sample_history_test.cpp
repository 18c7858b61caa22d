/*
 * Checks how one sample is chosen from a short history and which samples the history keeps. Each
 * offset serves as a label that tells which sample was chosen or kept, and ages count back from a
 * fixed time, so nothing depends on the real clock.
 */
#include "time_sample_history.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace wyr {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far enough from the clock's zero that an age of 2000 s still gives a positive time.
const Clock::time_point kNow = Clock::time_point{} + 10'000s;

// The arguments are age, delay, offset, but StoredSample takes offset before delay: sample(30s,
// 9000, 1) has offset 1 and delay 9000.
StoredSample sample(Clock::duration age, std::int64_t delay_us, std::int64_t offset_us) {
    return {kNow - age, offset_us, delay_us, 2};
}

TEST(BestTimeSample, TakesTheFreshSampleWithTheShortestRoundTrip) {
    struct Case {
        const char* name;
        std::vector<StoredSample> history;  // oldest first
        std::optional<std::int64_t> chosen_offset;
    };
    const Case cases[] = {
        {"empty", {}, std::nullopt},
        {"shortest delay wins", {sample(30s, 9000, 1), sample(20s, 3000, 2), sample(10s, 5000, 3)}, 2},
        {"the newest of equal delays", {sample(30s, 3000, 1), sample(20s, 3000, 2), sample(10s, 4000, 3)}, 2},
        {"900 s old is still fresh", {sample(900s, 1000, 1), sample(10s, 5000, 2)}, 1},
        {"older than 900 s is not", {sample(900s + 1ms, 1000, 1), sample(10s, 5000, 2)}, 2},
        {"none fresh: the newest", {sample(2000s, 1000, 1), sample(1000s, 5000, 2)}, 2},
        {"stored later than now counts as new", {sample(-5s, 2000, 1), sample(10s, 3000, 2)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimeSampleHistory history;
        for (const StoredSample& s : c.history) history.add(s);
        const auto chosen = best_time_sample(history, kNow);
        ASSERT_EQ(chosen.has_value(), c.chosen_offset.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->offset_us, *c.chosen_offset);
        }
    }
}

TEST(TimeSampleHistory, KeepsTheEightNewest) {
    TimeSampleHistory history;
    // Offsets 0 to 10 go in, aged 100 s down to 90 s; the first three are pushed out and 3 to 10
    // stay.
    for (int i = 0; i < 11; ++i) history.add(sample(std::chrono::seconds(100 - i), 1000, i));
    ASSERT_EQ(history.samples().size(), TimeSampleHistory::kMaxSamples);
    EXPECT_EQ(history.samples().front().offset_us, 3);
    EXPECT_EQ(history.samples().back().offset_us, 10);
}

}  // namespace
}  // namespace wyr
