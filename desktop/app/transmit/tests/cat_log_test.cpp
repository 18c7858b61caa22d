/*
 * Checks the rig log's text through an injected clock: how a time in milliseconds becomes a stamp,
 * how lines are joined in a snapshot, and how the oldest lines go when the log is full.
 */
#include "cat_log.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace wyr::transmit {
namespace {

// A time before zero gives the zero stamp, and whole days drop out: the last case is one
// millisecond short of day 19001, so it reads 23:59:59.999.
TEST(CatLogTimeStamp, IsTheUtcTimeOfDayToTheMillisecond) {
    const std::int64_t day = 86400000;
    const struct {
        std::int64_t unix_ms;
        const char* stamp;
    } cases[] = {
        {0, "00:00:00.000"},
        {-5, "00:00:00.000"},
        {19000 * day + (9 * 3600 + 5 * 60 + 3) * 1000 + 7, "09:05:03.007"},
        {19000 * day + (9 * 3600 + 5 * 60 + 3) * 1000 + 7 + 1500, "09:05:04.507"},
        {19001 * day - 1, "23:59:59.999"},
    };
    for (const auto& c : cases) EXPECT_EQ(cat_log_time_stamp(c.unix_ms), c.stamp) << c.unix_ms;
}

TEST(CatLog, HoldsTheTextAsGivenAfterTheStampAndTwoBlanks) {
    CatLog log([] { return std::int64_t{(9 * 3600 + 5 * 60 + 3) * 1000 + 7}; });
    EXPECT_EQ(log.snapshot(), "");
    log.line("disconnect");
    EXPECT_EQ(log.snapshot(), "09:05:03.007  disconnect");
    log.line("");
    // A line break inside a text is kept, and its second row gets no stamp.
    log.line("two\nlines");
    EXPECT_EQ(log.snapshot(), "09:05:03.007  disconnect\n09:05:03.007  \n09:05:03.007  two\nlines");
}

TEST(CatLog, DropsTheOldest500WhenTheNextLineWouldPass4000) {
    std::atomic<std::int64_t> n{0};
    CatLog log([&] { return n.load(); });
    const auto count_lines = [&] {
        const std::string text = log.snapshot();
        // No line break follows the last line, hence the + 1.
        return text.empty() ? 0 : std::count(text.begin(), text.end(), '\n') + 1;
    };
    for (int i = 0; i < 4000; ++i) log.line("line " + std::to_string(i));
    EXPECT_EQ(count_lines(), 4000);
    log.line("line 4000");
    // 4000 - 500 + 1 = 3501.
    EXPECT_EQ(count_lines(), 3501);
    const std::string text = log.snapshot();
    EXPECT_EQ(text.substr(0, text.find('\n')), "00:00:00.000  line 500");
    EXPECT_TRUE(text.ends_with("  line 4000"));
}

}  // namespace
}  // namespace wyr::transmit
