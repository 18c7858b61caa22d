#pragma once
// The program's own way out: run the subsystems' shutdown steps in order, then end the
// process with status 0; a fallback armed first ends it anyway when a step hangs.
#include <chrono>
#include <vector>

#include "subsystem.hpp"

namespace wyr {

class Application;

// The fallback ends the process this long after shutdown began, with kForcedExitStatus.
inline constexpr std::chrono::milliseconds kForcedExitAfter{2000};
inline constexpr int kForcedExitStatus = 1;
// Steps on threads of their own that are still running after the others are waited for
// until this long after shutdown began: a keyed transmitter left behind is worse than a
// slow exit, and the fallback still comes later.
inline constexpr std::chrono::milliseconds kOwnThreadStepsDeadline{1600};

// Arms the fallback, runs the steps in the order given (a step's failure is logged under
// "panic" and the next one runs) and ends the process with status 0. A second caller, from
// any thread, waits for the first to end the process.
[[noreturn]] void run_shutdown(const std::vector<ShutdownStep>& steps);

// Every exit of the program: quit_app, the main window's close, SIGINT/SIGTERM, the end of
// the event loop.
[[noreturn]] void app_shutdown(const Application& app);

}  // namespace wyr
