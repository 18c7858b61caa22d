/*
 * Drives the level pacing and the silence warning with made-up times, so that exact limits can be
 * tested without waiting. Each call passes its own time.
 */
#include "capture_pacing.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace wyr {
namespace {

using std::chrono::milliseconds;

// An arbitrary origin: the tests use only offsets from it.
const SteadyTime kStart{};

TEST(LevelPacer, TenMillisecondChunksGiveALevelEveryNinetyMilliseconds) {
    LevelPacer pacer(kStart);
    std::vector<int> sent_at;
    // Chunks arrive every 10 ms, and the next level is due 90 ms after the last one sent.
    for (int t = 10; t <= 400; t += 10) {
        if (pacer.due(kStart + milliseconds(t))) sent_at.push_back(t);
    }
    EXPECT_EQ(sent_at, (std::vector<int>{90, 180, 270, 360}));
}

TEST(SilenceWatch, WarnsOnceAfterMoreThanSixSecondsAndSaysWhenSoundReturns) {
    SilenceWatch watch(kStart);
    EXPECT_FALSE(watch.timed_out(kStart + milliseconds(6000))) << "exactly 6 s is not yet silence";
    EXPECT_TRUE(watch.timed_out(kStart + milliseconds(6100)));
    EXPECT_FALSE(watch.timed_out(kStart + milliseconds(6200))) << "the warning stands, nothing more is sent";
    EXPECT_FALSE(watch.timed_out(kStart + milliseconds(20000)));
    EXPECT_TRUE(watch.audio(kStart + milliseconds(20050))) << "sound back: running again";
    EXPECT_FALSE(watch.audio(kStart + milliseconds(20100)));
    // The silence counts from the last sound at 20100 ms: 26100 is exactly 6 s later and not yet
    // enough, 26101 is.
    EXPECT_FALSE(watch.timed_out(kStart + milliseconds(26100)));
    EXPECT_TRUE(watch.timed_out(kStart + milliseconds(26101))) << "a new silence warns anew";
}

TEST(SilenceWatch, AudioKeepsTheWarningAway) {
    SilenceWatch watch(kStart);
    // The longest gap tested is 900 ms, far below the limit, although the whole run lasts 30 s.
    for (int t = 1000; t <= 30000; t += 1000) {
        EXPECT_FALSE(watch.audio(kStart + milliseconds(t)));
        EXPECT_FALSE(watch.timed_out(kStart + milliseconds(t + 900)));
    }
}

}  // namespace
}  // namespace wyr
