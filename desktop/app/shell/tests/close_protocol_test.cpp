/*
 * Checks how a close request is answered from the three values of CloseState and the current time.
 * One test runs a table of states, sets each of them afresh and compares both the answer and what
 * the call left behind; the other plays an announcement, a dialog answered with "No" and a new
 * click.
 */
#include "close_protocol.hpp"

#include <gtest/gtest.h>

namespace wyr {
namespace {

class CloseProtocol : public ::testing::Test {
protected:
    void SetUp() override { set(true, 0, false); }
    void set(bool ready, std::uint64_t last, bool dialog_open) {
        state.frontend_ready.store(ready);
        state.last_close_ms.store(last);
        state.dialog_open.store(dialog_open);
    }
    CloseState state;
};

TEST_F(CloseProtocol, FollowsTheThresholdTable) {
    struct Case {
        const char* what;
        bool ready;
        std::uint64_t last;  // 0: nothing announced yet
        bool dialog_open;
        std::uint64_t now;
        CloseAction expected;
    };
    // The clock stands at 5000 in each row, so the time passed is 5000 less last: 4701 gives 299
    // ms and is ignored, 4700 gives 300 ms and is announced again, 3999 gives 1001 ms and shuts
    // down. A last of 6000 lies ahead of the clock, where an unsigned difference would wrap and
    // look like a very long wait.
    const Case cases[] = {
        {"front end not ready", false, 0, false, 5000, CloseAction::close},
        {"not ready, even right after an announcement", false, 4900, false, 5000, CloseAction::close},
        {"first request", true, 0, false, 5000, CloseAction::announce},
        {"first request with the flag left set", true, 0, true, 5000, CloseAction::announce},
        {"200 ms after", true, 4800, false, 5000, CloseAction::ignore},
        {"299 ms after", true, 4701, true, 5000, CloseAction::ignore},
        {"a clock reading before the announcement", true, 6000, false, 5000, CloseAction::ignore},
        {"300 ms after", true, 4700, false, 5000, CloseAction::announce},
        {"1000 ms after, unanswered", true, 4000, false, 5000, CloseAction::announce},
        {"1001 ms after, unanswered", true, 3999, false, 5000, CloseAction::shut_down},
        {"1500 ms after, unanswered", true, 3500, false, 5000, CloseAction::shut_down},
        {"2000 ms after, dialog open", true, 3000, true, 5000, CloseAction::announce},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(c.ready, c.last, c.dialog_open);
        EXPECT_EQ(main_close_requested(state, c.now), c.expected);
        const bool announced = c.expected == CloseAction::announce;
        // Only an announcement changes the values: it records the time and clears the flag.
        EXPECT_EQ(state.last_close_ms.load(), announced ? c.now : c.last);
        EXPECT_EQ(state.dialog_open.load(), announced ? false : c.dialog_open);
    }
}

TEST_F(CloseProtocol, AClickAfterTheDialogWasClosedCountsAsAFirstRequest) {
    EXPECT_EQ(main_close_requested(state, 10'000), CloseAction::announce);
    // The page shows its dialog, then the user answers "No": close_dialog_state(false).
    state.dialog_open.store(true);
    state.dialog_open.store(false);
    state.last_close_ms.store(0);
    // Just 100 ms after the first click, this one would be ignored if the old time still stood;
    // the 0 stored above makes it a first request.
    EXPECT_EQ(main_close_requested(state, 10'100), CloseAction::announce);
    EXPECT_EQ(state.last_close_ms.load(), 10'100u);
}

}  // namespace
}  // namespace wyr
