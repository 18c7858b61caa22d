#pragma once
// Helpers of the clock synchroniser's tests: the "time-sync" events it sends, waited for.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "command_handler.hpp"

namespace wyr::testing {

class TimeSyncEvents : public EventSink {
public:
    void emit(const std::string& event, const nlohmann::json& payload) override {
        std::lock_guard lock(mutex_);
        if (event != "time-sync") return;
        payloads_.push_back(payload);
        arrived_.notify_all();
    }

    // The first payload from `from` on that satisfies `wanted`, waiting up to `limit`.
    std::optional<nlohmann::json> wait_for(const std::function<bool(const nlohmann::json&)>& wanted,
                                           std::chrono::milliseconds limit = std::chrono::seconds(10),
                                           std::size_t from = 0) {
        std::unique_lock lock(mutex_);
        std::optional<nlohmann::json> found;
        arrived_.wait_for(lock, limit, [&] {
            for (std::size_t i = from; i < payloads_.size(); ++i) {
                if (wanted(payloads_[i])) {
                    found = payloads_[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // A check has ended (well or not) `checks` times in all.
    std::optional<nlohmann::json> wait_for_checks(
        std::uint32_t checks, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return wait_for(
            [checks](const nlohmann::json& s) {
                return s.at("checks_ok").get<std::uint32_t>() + s.at("checks_failed").get<std::uint32_t>() >=
                       checks;
            },
            limit);
    }

    std::size_t count() {
        std::lock_guard lock(mutex_);
        return payloads_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<nlohmann::json> payloads_;  // guarded by mutex_
};

}  // namespace wyr::testing
