#pragma once
// The one message a live receive thread sends back to start_rx: the input runs, or why not.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "wyr/result.hpp"

namespace wyr {

class OpenReport {
public:
    // Only the first report counts.
    void send(Result<> outcome);
    // None when nothing came by the deadline.
    std::optional<Result<>> wait_until(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<Result<>> outcome_;  // guarded by mutex_
};

}  // namespace wyr
