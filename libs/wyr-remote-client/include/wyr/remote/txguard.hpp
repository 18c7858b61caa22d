#pragma once
// The transmit guard: whether a phone's arming still lets it key the radio. Plain state on the
// caller's monotonic clock; it never waits and never reads a clock of its own.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wyr::remote {

using GuardClock = std::chrono::steady_clock;

enum class DisarmReason { halted, timeout, heartbeat_lost, control_changed, phone_lost, link_lost, disabled, account_problem };
// The name the phones and the page receive.
std::string_view disarm_reason_name(DisarmReason reason);

// A heartbeat older than this ends the arming; exactly this old still counts.
inline constexpr std::chrono::seconds kHeartbeatLimit{6};

struct Arming {
    GuardClock::time_point deadline;
    GuardClock::time_point last_heartbeat;
    // The phone that armed: only its heartbeats and calls count.
    std::string app_device_id;
};

struct TxGuard {
    std::optional<Arming> arming;
    std::uint16_t max_arm_secs = 300;
    bool allow_tx = false;

    bool armed() const { return arming.has_value(); }
    // The requested length clamped to 1 s .. max(max_arm_secs, 1).
    std::chrono::seconds arm_length(std::uint16_t requested_secs) const;
    // Why the arming can no longer pass anything at `now`: its deadline has come, or its phone
    // went quiet; none while it holds (and when not armed).
    std::optional<DisarmReason> expiry(GuardClock::time_point now) const;
    // Transmission for `app_device_id` may go ahead at `now`: allowed, armed by that phone,
    // before the deadline and with a fresh heartbeat.
    bool passes(GuardClock::time_point now, std::string_view app_device_id) const;
};

}  // namespace wyr::remote
