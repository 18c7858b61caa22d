#pragma once
// The messages the main window pushes for the browsers, numbered from 1, the newest 600 kept,
// and the polls waiting for the next one.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace wyr::remote {

class MessageQueue {
public:
    explicit MessageQueue(std::size_t kept = 600) : kept_(kept) {}

    // Numbers and keeps the text (a JSON text already, not looked at) and wakes every waiter.
    void push(std::string json);

    // Called once, from the pushing thread, when a message newer than a poll's position comes
    // or the queue stops; it must only hand the poll over to its own thread.
    using Waiter = std::function<void()>;
    // Registers the waiter and gives its id, or 0 when the poll can be answered now (a message
    // newer than `after` is there, or the queue stopped), in which case nothing is registered.
    std::uint64_t wait(std::uint64_t after, Waiter waiter);
    // A waiter whose poll ended otherwise (its time ran out); gone already is fine.
    void forget(std::uint64_t id);

    // {"seq":N,"gap":G,"msgs":[...]}: the messages after `after`, oldest first, and whether
    // some the client has not seen were dropped already.
    std::string answer(std::uint64_t after);

    // Wakes every waiter now and every later one at once.
    void stop();

private:
    struct Message {
        std::uint64_t seq;
        std::string json;
    };
    void wake_all(std::unique_lock<std::mutex>& lock);

    const std::size_t kept_;
    // Guards everything below: pushes come from the command lane, polls from the server's thread.
    std::mutex mutex_;
    std::deque<Message> messages_;
    std::uint64_t last_seq_ = 0;
    bool stopped_ = false;
    std::uint64_t next_waiter_ = 1;
    std::map<std::uint64_t, Waiter> waiters_;
};

}  // namespace wyr::remote
