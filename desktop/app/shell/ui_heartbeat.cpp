/*
 * Keeps the page's last heartbeat and the restart count in atomics that threads can share without
 * a lock, and measures uptime on the steady clock.
 */
#include "ui_heartbeat.hpp"

namespace wyr {

std::atomic<std::uint64_t> UI_HEARTBEAT_MS{0};
std::atomic<std::uint32_t> UI_RESTART_COUNT{0};

std::chrono::steady_clock::time_point PROCESS_START() {
    // Set once, by the first call; uptime counts from then.
    static const auto start = std::chrono::steady_clock::now();
    return start;
}

std::uint64_t uptime_ms_between(std::chrono::steady_clock::time_point start,
                                std::chrono::steady_clock::time_point now) {
    if (now < start) return 1;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
    // The added 1 keeps 0 free to mean "no heartbeat yet": 999'999 ns gives 1, 1'000'000 ns gives
    // 2.
    return static_cast<std::uint64_t>(elapsed.count()) + 1;
}

std::uint64_t uptime_ms() {
    return uptime_ms_between(PROCESS_START(), std::chrono::steady_clock::now());
}

std::uint32_t ui_alive() {
    UI_HEARTBEAT_MS.store(uptime_ms());
    return UI_RESTART_COUNT.load();
}

}  // namespace wyr
