#pragma once
// What the clock synchroniser reports: the answer of timesync_status and the payload of the
// "time-sync" event.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace wyr {

// Times ending in _ms are milliseconds since 1970 on the uncorrected system clock; 0 is never.
struct TimeSyncStatus {
    bool enabled = false;
    // A correction learned from a time server is in force.
    bool synced = false;
    double offset_ms = 0;
    double rtt_ms = 0;
    // The server that answered the last good check, as it was tried, and its address.
    std::string server;
    std::string address;
    std::uint8_t stratum = 0;
    std::int64_t last_ok_ms = 0;
    std::int64_t last_try_ms = 0;
    std::int64_t next_check_ms = 0;
    std::uint32_t checks_ok = 0;
    std::uint32_t checks_failed = 0;
    // The errors of the last failed check joined by "; "; empty after a good one.
    std::string last_error;
    std::uint64_t interval_s = 30;
    // The server setting as last given, trimmed, or "auto" for an empty one.
    std::string choice = "auto";
};

// The 15 members in the order above.
nlohmann::ordered_json time_sync_status_json(const TimeSyncStatus& status);

}  // namespace wyr
