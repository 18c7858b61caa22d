#pragma once
// Helpers of the tests that call commands and wait for their answers on other threads.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "command_handler.hpp"
#include "dispatcher.hpp"

namespace wyr::testing {

// One value handed from a worker to the test (a mutex and condition variable,
// which the thread sanitizer follows, unlike the futex inside std::future).
template <class T>
class Handover {
public:
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        ready_.notify_all();
    }
    // None when nothing arrived within the time.
    std::optional<T> wait_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, limit, [&] { return value_.has_value(); });
        return value_;
    }
    T wait() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return value_.has_value(); });
        return *value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<T> value_;  // guarded by mutex_
};

class NoEvents : public EventSink {
public:
    void emit(const std::string&, const nlohmann::json&) override {}
};

// Runs one command of the table as the dispatcher would: the answer, or the failure text
// (argument errors included).
inline Result<Json> call(const CommandList& commands, const std::string& name, Json args = Json::object()) {
    static NoEvents events;
    for (const CommandSpec& spec : commands) {
        if (spec.name != name) continue;
        try {
            return spec.handler(Args(name, std::move(args)), CallContext{events, "main"});
        } catch (const ArgumentError& refused) {
            return Error{ErrorCode::invalid_argument, refused.what()};
        }
    }
    return Error{ErrorCode::unknown_command, "no command " + name};
}

}  // namespace wyr::testing
