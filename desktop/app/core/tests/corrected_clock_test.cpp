/*
 * Compares the corrected clock with the system clock before, during and after an offset is set;
 * the offset outlives a single call, so the test clears it first and last.
 */
#include "corrected_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace wyr {
namespace {

std::int64_t system_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(CorrectedClock, AddsTheLearnedOffsetOnlyWhileOneIsSet) {
    clear_clock_offset();
    // The two clocks are read one after the other, so they may differ by up to 50 ms.
    EXPECT_NEAR(static_cast<double>(corrected_now_us()), static_cast<double>(system_us()), 50'000.0);

    set_clock_offset_us(-3'600'000'000);  // an hour behind
    EXPECT_TRUE(clock_offset_valid());
    EXPECT_NEAR(static_cast<double>(corrected_now_us()), static_cast<double>(system_us() - 3'600'000'000),
                50'000.0);
    EXPECT_EQ(corrected_now_ms(), corrected_now_us() / 1000);

    clear_clock_offset();
    EXPECT_FALSE(clock_offset_valid());
    EXPECT_EQ(clock_offset_us(), 0);
    EXPECT_NEAR(static_cast<double>(corrected_now_us()), static_cast<double>(system_us()), 50'000.0);
}

}  // namespace
}  // namespace wyr
