/*
 * Builds a link configuration from a callsign and locator, clamps the start options into it, and
 * names session states and roles as text.
 */
#include "wyr/link/types.hpp"

#include <algorithm>

namespace wyr::link {

LinkConfig new_link_config(std::string_view callsign, std::string_view locator) {
    LinkConfig config;
    config.callsign.assign(callsign);
    for (char& c : config.callsign) {
        // Only ASCII a to z change, whatever the locale; digits, '/' and spaces stay as given.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    config.locator.assign(locator);
    return config;
}

void apply_start_options(LinkConfig& config, const LinkStartOptions& options) {
    config.max_level = std::min<std::uint8_t>(options.max_level, 5);
    // Without this reset, options that carry no lock would leave an earlier lock in force.
    config.lock_level.reset();
    if (options.lock_level) config.lock_level = std::min<std::uint8_t>(*options.lock_level, 5);
    config.accept_calls = options.accept_calls;
    // Minutes become milliseconds: 0 gives 60000 like 1 does, and 25 is cut to 10 and gives
    // 600000.
    config.id_interval_ms =
        options.id_minutes == 0 ? 60000 : std::min<std::uint64_t>(options.id_minutes, 10) * 60000;
}

std::string_view to_text(LinkSessionState state) {
    switch (state) {
        case LinkSessionState::Idle: return "Idle";
        case LinkSessionState::CallingCq: return "CallingCq";
        case LinkSessionState::Connecting: return "Connecting";
        case LinkSessionState::Connected: return "Connected";
        case LinkSessionState::Disconnecting: return "Disconnecting";
    }
    return "Idle";
}

std::string_view to_text(LinkRole role) { return role == LinkRole::Master ? "Master" : "Slave"; }

}  // namespace wyr::link
