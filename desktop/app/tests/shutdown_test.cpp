#include "shutdown.hpp"

#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "state.hpp"

namespace wyr {
namespace {

using namespace std::chrono_literals;

// Steps that name themselves on the error stream, which the death test matches; `hang`
// names the step that never returns.
ShutdownSteps recorded_steps(const std::string& hang = "") {
    const auto step = [hang](const char* name) {
        return [hang, name] {
            std::fprintf(stderr, "%s\n", name);
            std::fflush(stderr);
            if (hang == name) std::this_thread::sleep_for(1h);
        };
    };
    return {step("halt_tx"), step("release_ptt"), step("stop_link"), step("signal_rx_stop")};
}

class Shutdown : public ::testing::Test {
protected:
    // Shutdown ends the process, so each case runs in a child of its own.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Shutdown, RunsItsStepsInOrderAndExitsWithStatusZero) {
    EXPECT_EXIT(run_shutdown(recorded_steps()), ::testing::ExitedWithCode(0),
                "^halt_tx\nrelease_ptt\nstop_link\nsignal_rx_stop\n$");
}

TEST_F(Shutdown, AStepThatFailsIsLoggedAndTheNextOnesStillRun) {
    ShutdownSteps steps = recorded_steps();
    steps.stop_link = [] { throw std::runtime_error("link thread gone"); };
    EXPECT_EXIT(run_shutdown(steps), ::testing::ExitedWithCode(0), "halt_tx\nrelease_ptt\nsignal_rx_stop\n$");
}

TEST_F(Shutdown, AHangingStepIsCutOffByTheFallback) {
    EXPECT_EXIT(run_shutdown(recorded_steps("stop_link")), ::testing::ExitedWithCode(kForcedExitStatus),
                "halt_tx\nrelease_ptt\nstop_link\n$");
}

TEST_F(Shutdown, ARadioThatNeverAnswersDoesNotHoldTheExitBack) {
    // The release is waited for, but the process still ends by its own exit with status 0.
    EXPECT_EXIT(run_shutdown(recorded_steps("release_ptt")), ::testing::ExitedWithCode(0),
                "halt_tx\nrelease_ptt\nstop_link\nsignal_rx_stop\n$");
}

TEST_F(Shutdown, TheProgramsStepsRunOnItsStateObjects) {
    ManagedState state;
    EXPECT_EXIT(app_shutdown(state), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace wyr
