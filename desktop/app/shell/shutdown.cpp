/*
 * Runs the shutdown steps against a clock and ends the process without unwinding. A step without
 * wait_at_most runs on the calling thread, where only the fallback can cut it short; the others
 * get detached threads, tracked through a shared Completion.
 */
#include "shutdown.hpp"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "application.hpp"
#include "applog.hpp"
#include "process_guards.hpp"

namespace wyr {
namespace {

using Clock = std::chrono::steady_clock;

// Set by a step's own thread when the step ends, however it ends.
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

void run_step(const ShutdownStep& step) {
    try {
        if (step.run) step.run();
    } catch (...) {
        log_panic("shutdown: " + step.name);
    }
}

}  // namespace

void run_shutdown(const std::vector<ShutdownStep>& steps) {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) {
        // pause returns after a handled signal, hence the loop. A step that itself calls
        // run_shutdown parks here too.
        for (;;) pause();
    }
    const Clock::time_point began = Clock::now();
    spawn_detached("shutdown fallback", [] {
        std::this_thread::sleep_for(kForcedExitAfter);
        _exit(kForcedExitStatus);
    });

    std::vector<std::shared_ptr<Completion>> on_own_threads;
    for (const ShutdownStep& step : steps) {
        if (!step.wait_at_most) {
            run_step(step);
            continue;
        }
        auto done = std::make_shared<Completion>();
        spawn_detached("shutdown: " + step.name, [step, done] {
            run_step(step);
            done->set();
        });
        // Running out of time only moves the loop on; the step keeps running. Begun at 100 ms with
        // a 300 ms limit, it holds up the next step until 400 ms at most, then has until 1600 ms
        // below.
        done->wait_until(Clock::now() + *step.wait_at_most);
        on_own_threads.push_back(std::move(done));
    }
    for (const auto& done : on_own_threads) done->wait_until(began + kOwnThreadStepsDeadline);

    // No destructor runs: threads may still use the subsystems' state until the end.
    std::fflush(nullptr);
    _exit(0);
}

void app_shutdown(const Application& app) {
    run_shutdown(app.shutdown_steps());
}

}  // namespace wyr
