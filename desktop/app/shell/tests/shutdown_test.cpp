#include "shutdown.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace wyr {
namespace {

using namespace std::chrono_literals;

// A step that names itself on the error stream, which the death tests match.
ShutdownStep step(std::string name, bool hangs = false,
                  std::optional<std::chrono::milliseconds> wait_at_most = std::nullopt) {
    return {name, ShutdownPhase::halt_transmission,
            [name, hangs] {
                std::fprintf(stderr, "%s\n", name.c_str());
                std::fflush(stderr);
                if (hangs) std::this_thread::sleep_for(1h);
            },
            wait_at_most};
}

class Shutdown : public ::testing::Test {
protected:
    // Shutdown ends the process, so each case runs in a child of its own.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Shutdown, RunsItsStepsInOrderAndExitsWithStatusZero) {
    EXPECT_EXIT(run_shutdown({step("halt"), step("link"), step("rx")}), ::testing::ExitedWithCode(0),
                "^halt\nlink\nrx\n$");
    EXPECT_EXIT(run_shutdown({}), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(Shutdown, AStepThatFailsIsLoggedAndTheNextOnesStillRun) {
    ShutdownStep failing{"stopping the data link", ShutdownPhase::stop_link,
                         [] { throw std::runtime_error("link thread gone"); }};
    EXPECT_EXIT(run_shutdown({step("halt"), failing, step("rx")}), ::testing::ExitedWithCode(0),
                "^halt\nrx\n$");
}

TEST_F(Shutdown, AHangingStepIsCutOffByTheFallback) {
    EXPECT_EXIT(run_shutdown({step("halt"), step("link", true), step("rx")}),
                ::testing::ExitedWithCode(kForcedExitStatus), "halt\nlink\n$");
}

TEST_F(Shutdown, AStepOnItsOwnThreadThatNeverEndsDoesNotHoldTheExitBack) {
    // A radio that never answers: its step is waited for, but the process still ends by its
    // own exit with status 0, and the steps after it run.
    EXPECT_EXIT(run_shutdown({step("halt"), step("unkey", true, 400ms), step("link")}),
                ::testing::ExitedWithCode(0), "halt\nunkey\nlink\n$");
}

}  // namespace
}  // namespace wyr
