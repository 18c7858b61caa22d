// What another decoding program's WSJT-X messages become: the receive engine's slot and
// decode events, and the input's own "udp-in-" events.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "command_handler.hpp"
#include "wyr/wire/wsjtx_protocol.hpp"

namespace wyr {

// The slot of peer decodes in progress and the peer last heard; one per started input.
class UdpSlotState {
public:
    // Turns one message into events; `now_ms` (the plain system clock) dates the decodes.
    void handle(EventSink& events, const wire::WsjtxMessage& message, std::uint64_t now_ms);

private:
    void end_slot(EventSink& events);
    // Guards everything below. Held while the slot events go out, so that they keep their order.
    std::mutex mutex_;
    bool open_ = false;
    std::uint64_t slot_ms_ = 0;
    std::uint64_t count_ = 0;
    std::optional<std::string> client_;
};

// The Unix ms of a decode's time of day: today's, unless that is more than 5 minutes ahead
// (yesterday's) or nearly a day behind (tomorrow's).
std::uint64_t date_peer_decode(std::uint64_t now_ms, std::uint32_t ms_since_midnight);

void emit_udp_in_state(EventSink& events, bool listening, const std::string& address,
                       const std::optional<std::string>& client, const std::string& message);

}  // namespace wyr
