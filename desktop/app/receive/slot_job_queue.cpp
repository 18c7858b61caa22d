/*
 * Passes jobs between threads through a deque under a mutex, with a condition variable to wake the
 * waiting side.
 */
#include "slot_job_queue.hpp"

#include <utility>

namespace wyr {

SlotJobQueue::SlotJobQueue(std::function<void()> before_waiting)
    : before_waiting_(std::move(before_waiting)) {}

void SlotJobQueue::push(SlotJob job) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

std::optional<SlotJob> SlotJobQueue::pop() {
    std::unique_lock lock(mutex_);
    // The condition is tested again after each wake-up, because a wait can also end without a
    // notification.
    while (!closed_ && jobs_.empty()) {
        if (before_waiting_) before_waiting_();
        ready_.wait(lock);
    }
    // Empty here means closed, since the loop ends no other way.
    if (jobs_.empty()) return std::nullopt;
    SlotJob job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

void SlotJobQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

}  // namespace wyr
