/*
 * Passes one outcome between threads: send stores the first and wakes the waiter, whose predicate
 * also catches an outcome stored before the wait began.
 */
#include "open_report.hpp"

#include <utility>

namespace wyr {

void OpenReport::send(Result<> outcome) {
    {
        std::lock_guard lock(mutex_);
        if (outcome_) return;
        outcome_ = std::move(outcome);
    }
    ready_.notify_all();
}

std::optional<Result<>> OpenReport::wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [&] { return outcome_.has_value(); });
    return outcome_;
}

}  // namespace wyr
