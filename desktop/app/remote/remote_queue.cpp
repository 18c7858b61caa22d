/*
 * Numbers pushed messages, keeps the newest and lets a poll either read what is newer than its
 * position or leave a callback. Checking the position and registering happen under the same mutex
 * as a push, so no message can slip in between. A push or a stop empties the whole waiter table.
 */
#include "remote_queue.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

namespace wyr::remote {

void MessageQueue::push(std::string json) {
    std::unique_lock lock(mutex_);
    messages_.push_back({++last_seq_, std::move(json)});
    while (messages_.size() > kept_) messages_.pop_front();
    wake_all(lock);
}

std::uint64_t MessageQueue::wait(std::uint64_t after, Waiter waiter) {
    std::lock_guard lock(mutex_);
    if (stopped_ || after < last_seq_) return 0;
    const std::uint64_t id = next_waiter_++;
    waiters_.emplace(id, std::move(waiter));
    return id;
}

void MessageQueue::forget(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    waiters_.erase(id);
}

std::string MessageQueue::answer(std::uint64_t after) {
    std::lock_guard lock(mutex_);
    const std::uint64_t first = messages_.empty() ? last_seq_ + 1 : messages_.front().seq;
    // With messages 5 to 9 kept, after=3 has missed number 4 (3 + 1 < 5) and after=4 has missed
    // none.
    const bool gap = after + 1 < first && after < last_seq_;
    std::string out = fmt::format("{{\"seq\":{},\"gap\":{},\"msgs\":[", last_seq_, gap ? "true" : "false");
    bool comma = false;
    for (const Message& m : messages_) {
        if (m.seq <= after) continue;
        if (comma) out += ',';
        out += m.json;
        comma = true;
    }
    out += "]}";
    return out;
}

void MessageQueue::stop() {
    std::unique_lock lock(mutex_);
    stopped_ = true;
    wake_all(lock);
}

void MessageQueue::wake_all(std::unique_lock<std::mutex>& lock) {
    std::map<std::uint64_t, Waiter> woken;
    // Swapping empties the table, so a waiter runs once.
    woken.swap(waiters_);
    // Outside the lock: a waiter posts to its connection, which may answer (and lock) at once.
    lock.unlock();
    for (auto& [id, waiter] : woken) waiter();
}

}  // namespace wyr::remote
