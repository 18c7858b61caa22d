#include "shutdown.hpp"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "applog.hpp"
#include "process_guards.hpp"
#include "state.hpp"

namespace wyr {
namespace {

using Clock = std::chrono::steady_clock;

// Set by the push-to-talk release thread when it ends, however it ends.
class Completion {
public:
    void set() {
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }
    void wait_until(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;  // guarded by mutex_
};

void run_step(const char* where, const std::function<void()>& step) {
    try {
        if (step) step();
    } catch (...) {
        log_panic(where);
    }
}

}  // namespace

ShutdownSteps shutdown_steps(ManagedState& state) {
    return {
        [&state] { state.get<Tx>().halt(); },
        [&state] { state.get<Cat>().release_ptt(); },
        [&state] { state.get<LinkSvc>().stop(); },
        [&state] { state.get<Engine>().signal_stop(); },
    };
}

void run_shutdown(const ShutdownSteps& steps) {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) {
        for (;;) pause();
    }
    const Clock::time_point began = Clock::now();
    spawn_detached("shutdown fallback", [] {
        std::this_thread::sleep_for(kForcedExitAfter);
        _exit(kForcedExitStatus);
    });

    run_step("shutdown: halting transmission", steps.halt_tx);

    auto released = std::make_shared<Completion>();
    spawn_detached("shutdown: releasing push-to-talk", [release = steps.release_ptt, released] {
        run_step("shutdown: releasing push-to-talk", release);
        released->set();
    });
    released->wait_until(Clock::now() + kPttReleaseWait);

    run_step("shutdown: stopping the data link", steps.stop_link);
    run_step("shutdown: stopping reception", steps.signal_rx_stop);
    released->wait_until(began + kPttReleaseDeadline);

    // No destructor runs: threads may still use the state objects until the end.
    std::fflush(nullptr);
    _exit(0);
}

void app_shutdown(ManagedState& state) {
    run_shutdown(shutdown_steps(state));
}

}  // namespace wyr
