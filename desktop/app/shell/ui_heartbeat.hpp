#pragma once
// The page's heartbeat and the process clock it is measured on.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace wyr {

// uptime_ms reading of the page's last heartbeat (or the watchdog's refresh); 0 = none yet.
extern std::atomic<std::uint64_t> UI_HEARTBEAT_MS;
// Page reloads made by the watchdog since the program started; only grows.
extern std::atomic<std::uint32_t> UI_RESTART_COUNT;

// Fixed the first time anyone asks, from whichever thread.
std::chrono::steady_clock::time_point PROCESS_START();

// Milliseconds from start to now, truncated, plus 1 so a reading is never 0; 1 if now is earlier.
std::uint64_t uptime_ms_between(std::chrono::steady_clock::time_point start,
                                std::chrono::steady_clock::time_point now);
std::uint64_t uptime_ms();

// The ui_alive command: records the heartbeat and answers the restart count.
std::uint32_t ui_alive();

}  // namespace wyr
