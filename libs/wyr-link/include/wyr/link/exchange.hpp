#pragma once
// The connected link's bursts: two outgoing queues, a window of 16 numbered frames in flight,
// selective acknowledgement and resending, in-order delivery on the receiving side, and the
// speed level of each direction.
#include <cstdint>

#include "wyr/link/burst_rx.hpp"
#include "wyr/link/session.hpp"

namespace wyr::link {

inline constexpr std::uint8_t kBurstFrames = 0, kBurstEmpty = 1, kBurstDisconnect = 4;
inline constexpr std::uint8_t kFlagsFrames = 3, kFlagsEmpty = 7;
inline constexpr unsigned kWindowFrames = 16;

// Frames in flight or queued, not counting picture data the peer has paused.
bool link_has_data(const LinkSession& session);

// The payload bytes a burst at the session's level may carry.
std::size_t link_burst_capacity(const LinkSession& session);

// Dropped events, then one Burst. A frame given up ends the link orderly instead.
LinkOutputs link_build_burst(LinkSession& session, std::uint64_t now_ms);
// One Burst with the session's header fields.
LinkOutputs link_make_burst(LinkSession& session, std::uint8_t kind, Bytes payload, std::uint8_t flags,
                            std::uint64_t now_ms);
LinkOutputs link_on_burst(LinkSession& session, const BurstRx& burst, std::uint64_t now_ms);

// Starts the orderly end: state Disconnecting and the first disconnect burst.
LinkOutputs link_begin_disconnect(LinkSession& session, std::uint64_t now_ms);

}  // namespace wyr::link
