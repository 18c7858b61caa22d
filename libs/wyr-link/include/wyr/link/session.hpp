#pragma once
// One station's link: calling CQ, calling and answering in 15 s beacon slots, the connected
// link's burst exchange and its orderly or abrupt end. The session keeps no clock and does no
// signal processing; the slot driver hands it the time with every call and turns its outputs
// into audio.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wyr/link/burst_rx.hpp"
#include "wyr/link/pictures.hpp"
#include "wyr/link/types.hpp"

namespace wyr::link {

struct InFlightFrame {
    LinkFrame frame;
    std::uint8_t seq = 0;
    std::uint8_t tries = 0;  // bursts it has been put into
};

// A received frame waiting for its predecessors.
struct HeldFrame {
    std::uint8_t seq = 0;
    LinkFrame frame;
};

struct HeardEntry {
    double snr = 0;
    bool even = false;  // heard in an even slot
};

struct LinkSession {
    LinkConfig config;
    std::string peer;
    std::string call_target;
    std::vector<InFlightFrame> in_flight;  // oldest first
    std::deque<LinkFrame> priority_queue;  // chat, controls, identifications
    std::deque<LinkFrame> bulk_queue;      // picture headers and blocks
    std::vector<HeldFrame> held;
    Bytes chat_buffer;
    std::optional<IncomingPicture> incoming;
    std::optional<BeaconMsg> pending_beacon;
    std::map<std::string, HeardEntry> heard;  // upper-case callsigns
    std::map<std::uint8_t, OutgoingPicture> outgoing;
    double rx_snr = 0;
    std::uint64_t last_heard_ms = 0;
    std::uint64_t last_tx_ms = 0;
    std::uint64_t last_ident_ms = 0;
    std::uint32_t good_bursts = 0;
    std::uint16_t session_id = 0;
    std::uint16_t pair_check = 0;
    LinkRole role = LinkRole::Master;
    bool even_slots = true;
    bool bursts_started = false;
    bool peer_paused = false;
    bool last_had_frames = false;
    bool awaiting_reply = false;
    bool ident_due = false;
    LinkSessionState state = LinkSessionState::Idle;
    std::uint8_t call_tries = 0;
    std::uint8_t answer_repeats = 0;
    std::uint8_t disconnect_tries = 0;
    std::uint8_t next_tx_seq = 0;
    std::uint8_t next_rx_seq = 0;
    std::uint8_t last_text_id = 0;
    std::uint8_t last_picture_id = 0;
    std::uint8_t picture_stall = 0;
    std::uint8_t tx_level = 1;
    std::uint8_t asked_level = 1;
    std::uint8_t timeouts = 0;
    std::int8_t peer_snr = 0;
    // Why this station is ending the link, when not at the operator's request: the
    // Disconnected event says so once the disconnect is over.
    std::optional<std::string> end_reason;
};

LinkSession new_link_session(LinkConfig config);
// Clears what belongs to one link; the caller sets the state.
void reset_link_session(LinkSession& session);

// The odd, never 0, id the answering station gives a new link.
std::uint16_t link_session_id(std::uint64_t now_ms, std::string_view own, std::string_view caller);

// Applies an operator command; ConnectFailed and ImageRefused come back as events.
LinkOutputs link_session_command(LinkSession& session, const LinkDriverCmd& command, std::uint64_t now_ms);

// False when a link is being set up or is up, or the callsign is blank.
bool link_start_call(LinkSession& session, std::string_view callsign);
LinkOutputs link_disconnect(LinkSession& session, std::uint64_t now_ms);
LinkOutputs link_abort(LinkSession& session);

LinkOutputs link_on_slot(LinkSession& session, bool even);
LinkOutputs link_on_beacon(LinkSession& session, const BeaconMsg& beacon, double snr, bool even,
                           std::uint64_t now_ms);
LinkOutputs link_on_tick(LinkSession& session, std::uint64_t now_ms);

// The peer's rounded report, limited to what a header or beacon carries.
std::int8_t link_snr_byte(double snr);

}  // namespace wyr::link
