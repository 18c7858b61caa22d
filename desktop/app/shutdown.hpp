#pragma once
// The program's own way out: stop what must be stopped, in order, then end the process
// with status 0; a fallback armed first ends it anyway when a step hangs.
#include <chrono>
#include <functional>

namespace wyr {

class ManagedState;

// The fallback ends the process this long after shutdown began, with kForcedExitStatus.
inline constexpr std::chrono::milliseconds kForcedExitAfter{2000};
inline constexpr int kForcedExitStatus = 1;
// Shutdown waits this long for push-to-talk to be released before the slower stops...
inline constexpr std::chrono::milliseconds kPttReleaseWait{400};
// ...and, when it is still not released after them, until this long after shutdown began:
// a keyed transmitter left behind is worse than a slow exit, and the fallback still comes later.
inline constexpr std::chrono::milliseconds kPttReleaseDeadline{1600};

// The stops, each run once in this order, except release_ptt, which runs on a thread of its
// own right after halt_tx so that the slower stops cannot hold the radio keyed.
struct ShutdownSteps {
    std::function<void()> halt_tx;
    std::function<void()> release_ptt;
    std::function<void()> stop_link;
    std::function<void()> signal_rx_stop;
};

// The steps of the program's subsystems.
ShutdownSteps shutdown_steps(ManagedState& state);

// Arms the fallback, runs the steps (a step's failure is logged under "panic" and the next
// one runs) and ends the process with status 0. A second caller, from any thread, waits for
// the first to end the process.
[[noreturn]] void run_shutdown(const ShutdownSteps& steps);

// Every exit of the program: quit_app, the main window's close, SIGINT/SIGTERM, the end of
// the event loop.
[[noreturn]] void app_shutdown(ManagedState& state);

}  // namespace wyr
