#pragma once
// What the session does with chat, pictures, controls and identifications: queueing them for
// sending, and acting on them as they arrive in sequence order.
#include <cstdint>
#include <span>
#include <string_view>

#include "wyr/link/session.hpp"

namespace wyr::link {

// The new text id.
std::uint8_t link_queue_text(LinkSession& session, std::string_view text);
// False when the picture is empty or larger than picture_max_bytes.
bool link_send_picture(LinkSession& session, std::span<const std::uint8_t> bytes, std::uint16_t width,
                       std::uint16_t height, std::uint8_t quality, std::string caption);
void link_cancel_picture(LinkSession& session, std::uint8_t img);

// Acts on one frame delivered in order; events and frames to send go where they belong.
void link_on_frame(LinkSession& session, const LinkFrame& frame, LinkOutputs& out);
// After each accepted burst: completes the incoming picture or asks for missing blocks.
void link_check_picture(LinkSession& session, LinkOutputs& out);

}  // namespace wyr::link
