#pragma once
// The slots waiting for the slot decoder. The capture loop never waits to hand one over;
// when decoding falls behind, the oldest waiting slot gives way to the newest, since a slot
// decoded too late cannot be answered anyway.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "slot_cutter.hpp"

namespace wyr {

class SlotJobQueue {
public:
    static constexpr std::size_t kCapacity = 2;

    // `before_waiting` runs, with the queue's lock held, each time pop() is about to wait; a test
    // hands over through it to act only once the decoder waits.
    explicit SlotJobQueue(std::function<void()> before_waiting = {});

    // Queues the job; with kCapacity jobs waiting already, the oldest is dropped and logged.
    // After close() the job is dropped.
    void push(SlotJob job);
    // Waits for the next job; none once the queue is closed.
    std::optional<SlotJob> pop();
    // Reception stops: the waiting jobs are discarded (the one being decoded finishes) and
    // pop() answers none from now on.
    void close();

private:
    const std::function<void()> before_waiting_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<SlotJob> jobs_;  // guarded by mutex_
    bool closed_ = false;       // guarded by mutex_
};

}  // namespace wyr
