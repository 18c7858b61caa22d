#pragma once
// The slots waiting for the slot decoder, first in, first out and without a bound: the capture
// loop never waits to hand one over, and every slot handed over is decoded, however late (a
// decode that takes longer than a slot delays the ones after it).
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
    // `before_waiting` runs, with the queue's lock held, each time pop() is about to wait; a test
    // hands over through it to act only once the decoder waits.
    explicit SlotJobQueue(std::function<void()> before_waiting = {});

    // Queues the job; after close() the job is dropped.
    void push(SlotJob job);
    // Waits for the next job; none once the queue is closed and empty.
    std::optional<SlotJob> pop();
    // Reception stops: no more jobs come, and pop() hands out the waiting ones before it
    // answers none.
    void close();

private:
    const std::function<void()> before_waiting_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<SlotJob> jobs_;  // guarded by mutex_
    bool closed_ = false;       // guarded by mutex_
};

}  // namespace wyr
