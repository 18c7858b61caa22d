/*
 * Holds the time and identity rules of a transmit arming: how long it may last, when it has run
 * out, and which phone it covers. Nothing here changes the arming; callers clear it.
 */
#include "wyr/remote/txguard.hpp"

#include <algorithm>
#include <array>

namespace wyr::remote {

std::string_view disarm_reason_name(DisarmReason reason) {
    static constexpr std::array<std::string_view, 8> names{"halted",     "timeout",   "heartbeat_lost", "control_changed",
                                                           "phone_lost", "link_lost", "disabled",       "account_problem"};
    return names[static_cast<std::size_t>(reason)];
}

// A max_arm_secs of 0 is raised to 1, since clamp needs its lower bound not to exceed the upper.
// With a maximum of 300, a request for 600 gives 300 and 0 gives 1.
std::chrono::seconds TxGuard::arm_length(std::uint16_t requested_secs) const {
    const std::uint16_t limit = std::max<std::uint16_t>(max_arm_secs, 1);
    return std::chrono::seconds{std::clamp<std::uint16_t>(requested_secs, 1, limit)};
}

std::optional<DisarmReason> TxGuard::expiry(GuardClock::time_point now) const {
    if (!arming) return std::nullopt;
    if (now >= arming->deadline) return DisarmReason::timeout;
    // A heartbeat stamped after `now` counts as just received.
    if (now > arming->last_heartbeat && now - arming->last_heartbeat > kHeartbeatLimit)
        return DisarmReason::heartbeat_lost;
    return std::nullopt;
}

bool TxGuard::passes(GuardClock::time_point now, std::string_view app_device_id) const {
    return allow_tx && arming && arming->app_device_id == app_device_id && !expiry(now);
}

}  // namespace wyr::remote
