#include "slot_job_queue.hpp"

#include <string>
#include <utility>

#include "applog.hpp"
#include "decode_event.hpp"

namespace wyr {

SlotJobQueue::SlotJobQueue(std::function<void()> before_waiting)
    : before_waiting_(std::move(before_waiting)) {}

void SlotJobQueue::push(SlotJob job) {
    std::optional<std::uint64_t> dropped;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        if (jobs_.size() >= kCapacity) {
            dropped = jobs_.front().slot_ms;
            jobs_.pop_front();
        }
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
    if (dropped) {
        program_log_line("rx", "slot " + slot_label(*dropped) + ": not decoded, decoding has fallen behind");
    }
}

std::optional<SlotJob> SlotJobQueue::pop() {
    std::unique_lock lock(mutex_);
    while (!closed_ && jobs_.empty()) {
        if (before_waiting_) before_waiting_();
        ready_.wait(lock);
    }
    if (closed_) return std::nullopt;
    SlotJob job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

void SlotJobQueue::close() {
    std::size_t discarded = 0;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        discarded = jobs_.size();
        jobs_.clear();
    }
    ready_.notify_all();
    if (discarded > 0) {
        program_log_line("rx", std::to_string(discarded) + " waiting slot(s) not decoded: reception stopped");
    }
}

}  // namespace wyr
