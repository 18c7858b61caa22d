/*
 * Runs the state machine of a link between two stations: calling, answering, staying connected and
 * closing. Commands, received beacons, slot starts and clock ticks each enter through their own
 * function, change the shared LinkSession and return the beacons, bursts and events to act on. The
 * station that called becomes Master and drives the exchange by timer, while the called one
 * becomes Slave and repeats its Answer until bursts begin. Time comes in as a parameter and is
 * never read here.
 */
#include "wyr/link/session.hpp"

#include <algorithm>
#include <cmath>

#include "wyr/link/bits.hpp"
#include "wyr/link/codes.hpp"
#include "wyr/link/exchange.hpp"
#include "wyr/link/transfer.hpp"

namespace wyr::link {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale. Upper case is also the
// key form of the heard table.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool same_call(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Elapsed time, held at 0 when the clock steps back; a plain unsigned subtraction would give a
// huge value and trip every timeout.
std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// The configured lock is stored as given by the command, so the cap at 5 is applied here, each
// time it is read.
std::optional<std::uint8_t> lock_of(const LinkConfig& config) {
    if (!config.lock_level) return std::nullopt;
    return std::min<std::uint8_t>(*config.lock_level, 5);
}

// The message is taken by value because the reset clears end_reason, from which callers may have
// built it. The state is set separately since the reset leaves it alone.
void end_link(LinkSession& s, std::string message, LinkOutputs& out) {
    reset_link_session(s);
    s.state = LinkSessionState::Idle;
    emit(out, event::Disconnected{std::move(message)});
}

bool linked(const LinkSession& s) {
    return s.state == LinkSessionState::Connected || s.state == LinkSessionState::Disconnecting;
}

void on_call(LinkSession& s, const BeaconMsg& b, double snr, bool even, std::uint64_t now, LinkOutputs& out) {
    if (!same_call(b.first, s.config.callsign)) return;
    // Recorded before deciding on the call, so a caller that is refused or ignored can still be
    // called back later in the right slots.
    s.heard[upper(b.second)] = {snr, even};
    if (s.state == LinkSessionState::Connected && s.role == LinkRole::Slave && !s.bursts_started &&
        same_call(s.peer, b.second)) {
        // The caller has not heard our Answer yet: keep repeating it.
        s.answer_repeats = 0;
        return;
    }
    const bool free = s.state == LinkSessionState::Idle || s.state == LinkSessionState::CallingCq;
    if (free && s.config.accept_calls) {
        // Transmit in the slots of opposite parity to those the caller uses, so the two stations
        // do not send over each other.
        s.even_slots = !even;
        s.peer = upper(b.second);
        s.pair_check = link_pair_check(s.config.callsign, s.peer);
        s.session_id = link_session_id(now, s.config.callsign, b.second);
        s.state = LinkSessionState::Connected;
        s.role = LinkRole::Slave;
        s.bursts_started = false;
        s.answer_repeats = 0;
        std::uint8_t offered = 0;
        if (const auto lock = lock_of(s.config)) {
            offered = *lock;
        } else {
            // Takes the better of our reading and the one the caller reported. Below 2 the offer
            // stays 0, from 2 it may reach 1, and from 11 it may reach 2, limited by both
            // stations' maximum. With x = 12, our maximum 5 and the caller's 3, the offer is
            // min(5, 3, 2) = 2.
            const double x = std::max(snr, static_cast<double>(b.snr));
            if (x >= 2) offered = std::min<std::uint8_t>({s.config.max_level, b.level, x >= 11 ? std::uint8_t{2} : std::uint8_t{1}});
        }
        s.tx_level = 1;
        s.asked_level = 1;
        s.last_heard_ms = s.last_ident_ms = now;
        s.ident_due = true;
        // Only stored here. link_on_slot sends it when a slot of our parity begins, and keeps it
        // for repeats until bursts start.
        s.pending_beacon = BeaconMsg{BeaconType::Answer, link_snr_byte(snr), std::min<std::uint8_t>(offered, 5),
                                     s.session_id, s.config.callsign, b.second};
        emit(out, event::Connected{s.peer, s.session_id, LinkRole::Slave});
        return;
    }
    // A Busy and a new parity would break a running link in two (the Answer being repeated,
    // the bursts' slots), so a third station calling during a link is only noted as heard.
    if (linked(s)) return;
    // Reached while Connecting, or while free with accept_calls switched off.
    s.even_slots = !even;
    s.pending_beacon = BeaconMsg{BeaconType::Busy, 0, 0, 0, s.config.callsign, b.second};
}

// Completes an outgoing call. Only an Answer addressed to us from the station being called creates
// the link; it brings the session id chosen by the Slave, and the Master sends the first burst at
// once.
void on_answer(LinkSession& s, const BeaconMsg& b, double snr, std::uint64_t now, LinkOutputs& out) {
    if (!same_call(b.second, s.config.callsign)) return;
    if (s.state == LinkSessionState::Connecting && same_call(b.first, s.call_target)) {
        s.peer = upper(b.first);
        s.pair_check = link_pair_check(s.config.callsign, s.peer);
        s.session_id = b.session;
        s.state = LinkSessionState::Connected;
        s.role = LinkRole::Master;
        s.bursts_started = false;
        s.tx_level = 1;
        const auto lock = lock_of(s.config);
        const std::uint8_t c = lock ? *lock : std::min(b.level, s.config.max_level);
        // The SNR limit applies even to a locked level: a lock of 5 heard at SNR 12 asks for 2, at
        // SNR 5 for 1, and below 2 for 0.
        s.asked_level = snr < 2 ? 0 : std::min<std::uint8_t>(c, snr >= 11 ? 2 : 1);
        s.last_heard_ms = s.last_ident_ms = now;
        s.ident_due = true;
        emit(out, event::Connected{s.peer, s.session_id, LinkRole::Master});
        append_outputs(out, link_build_burst(s, now));
        return;
    }
    // The session id must match, so an Answer left from another link with the same station does
    // not trigger a burst.
    if (s.state == LinkSessionState::Connected && s.role == LinkRole::Master && same_call(s.peer, b.first) &&
        b.session == s.session_id && !s.bursts_started) {
        // The Slave repeats its Answer: it has not heard our first burst.
        append_outputs(out, link_build_burst(s, now));
    }
}

}  // namespace

// Rounds and clamps to the range that fits the 6-bit SNR field, so 12.6 gives 13 and 60 gives 43.
// NaN is caught first because clamp would pass it on and converting it to an integer is undefined.
std::int8_t link_snr_byte(double snr) {
    if (std::isnan(snr)) return 0;
    return static_cast<std::int8_t>(std::clamp(std::round(snr), -20.0, 43.0));
}

LinkSession new_link_session(LinkConfig config) {
    LinkSession s;
    s.config = std::move(config);
    return s;
}

// Clears what belongs to one link: queues, sequence numbers, levels, pictures and the pending
// beacon. It leaves state, role, configuration, the heard table, slot parity and bursts_started as
// they are, so callers set the state themselves.
void reset_link_session(LinkSession& s) {
    s.peer.clear();
    s.session_id = 0;
    s.in_flight.clear();
    s.priority_queue.clear();
    s.bulk_queue.clear();
    s.held.clear();
    s.outgoing.clear();
    s.chat_buffer.clear();
    s.incoming.reset();
    s.pending_beacon.reset();
    s.next_tx_seq = 0;
    s.next_rx_seq = 0;
    s.tx_level = 1;
    s.asked_level = 1;
    s.good_bursts = 0;
    s.timeouts = 0;
    s.peer_paused = false;
    s.last_had_frames = false;
    s.awaiting_reply = false;
    s.end_reason.reset();
}

std::uint16_t link_session_id(std::uint64_t now_ms, std::string_view own, std::string_view caller) {
    const std::string text = std::to_string(now_ms) + std::string(own) + std::string(caller);
    // Setting the lowest bit means the id is never 0, the value a reset session holds. A CRC of
    // 0x1234 becomes 0x1235.
    return static_cast<std::uint16_t>(crc16(text) | 1u);
}

// Only prepares the call; the Call beacons go out from link_on_slot. It may interrupt a running
// Cq, but not another call or a link, and a callsign that is blank after trimming is refused.
bool link_start_call(LinkSession& s, std::string_view callsign) {
    if (s.state == LinkSessionState::Connecting || linked(s)) return false;
    const std::string target = upper(trimmed(callsign));
    if (target.empty()) return false;
    const auto it = s.heard.find(target);
    // Uses the parity opposite to the one the station was last heard in. A station never heard is
    // called in odd slots.
    s.even_slots = it != s.heard.end() ? !it->second.even : false;
    s.call_target = target;
    s.state = LinkSessionState::Connecting;
    s.call_tries = 0;
    return true;
}

// While calling there is no link to close, so the state simply returns to Idle. A connected link
// needs an exchange with the peer first, and in Idle or Disconnecting nothing happens.
LinkOutputs link_disconnect(LinkSession& s, std::uint64_t now_ms) {
    LinkOutputs out;
    if (s.state == LinkSessionState::CallingCq || s.state == LinkSessionState::Connecting) {
        s.state = LinkSessionState::Idle;
        emit(out, event::Disconnected{"cancelled"});
    } else if (s.state == LinkSessionState::Connected) {
        out = link_begin_disconnect(s, now_ms);
    }
    return out;
}

// Drops everything at once without sending anything, so the peer is not told. The old state is
// saved first because only an abort from a non-idle state is reported.
LinkOutputs link_abort(LinkSession& s) {
    LinkOutputs out;
    const LinkSessionState was = s.state;
    reset_link_session(s);
    s.state = LinkSessionState::Idle;
    if (was != LinkSessionState::Idle) emit(out, event::Disconnected{"aborted"});
    return out;
}

LinkOutputs link_session_command(LinkSession& s, const LinkDriverCmd& command, std::uint64_t now_ms) {
    LinkOutputs out;
    // The branch is picked at compile time by command type. The final else takes whatever type is
    // left and needs a member named on, so a new command must get its own branch above it.
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, cmd::StartCq>) {
                if (s.state == LinkSessionState::Idle) {
                    s.state = LinkSessionState::CallingCq;
                    s.even_slots = true;
                }
            } else if constexpr (std::is_same_v<C, cmd::StopCq>) {
                if (s.state == LinkSessionState::CallingCq) s.state = LinkSessionState::Idle;
            } else if constexpr (std::is_same_v<C, cmd::Call>) {
                if (!link_start_call(s, c.callsign)) emit(out, event::ConnectFailed{"cannot call now"});
            } else if constexpr (std::is_same_v<C, cmd::Text>) {
                link_queue_text(s, c.text);
            } else if constexpr (std::is_same_v<C, cmd::Image>) {
                if (!link_send_picture(s, c.bytes, c.width, c.height, c.quality, c.caption)) {
                    emit(out, event::ImageRefused{"picture too big to send"});
                }
            } else if constexpr (std::is_same_v<C, cmd::CancelImage>) {
                link_cancel_picture(s, c.img);
            } else if constexpr (std::is_same_v<C, cmd::Pause>) {
                // Pause and resume travel to the peer as control messages; our own sending state
                // does not change here.
                s.priority_queue.emplace_back(c.on ? ControlMsg{PauseMsg{}} : ControlMsg{ResumeMsg{}});
            } else if constexpr (std::is_same_v<C, cmd::Disconnect>) {
                out = link_disconnect(s, now_ms);
            } else if constexpr (std::is_same_v<C, cmd::Abort>) {
                out = link_abort(s);
            } else if constexpr (std::is_same_v<C, cmd::MaxLevel>) {
                s.config.max_level = std::min<std::uint8_t>(c.level, 5);
            } else if constexpr (std::is_same_v<C, cmd::Lock>) {
                s.config.lock_level = c.level;
            } else {
                s.config.accept_calls = c.on;
            }
        },
        command);
    return out;
}

LinkOutputs link_on_slot(LinkSession& s, bool even) {
    LinkOutputs out;
    // Slots of the other parity belong to the other station, so nothing is sent and no try is
    // counted in them.
    if (even != s.even_slots) return out;
    // Sends a waiting beacon once and forgets it, unlike the Answer below, which stays pending
    // between repeats.
    const auto take_pending = [&] {
        if (!s.pending_beacon) return;
        out.emplace_back(*s.pending_beacon);
        s.pending_beacon.reset();
    };
    switch (s.state) {
        case LinkSessionState::Idle:
        case LinkSessionState::Disconnecting: take_pending(); break;
        case LinkSessionState::CallingCq:
            out.emplace_back(BeaconMsg{BeaconType::Cq, 0, s.config.max_level, 0, s.config.callsign, s.config.locator});
            break;
        case LinkSessionState::Connecting: {
            // Three Calls are sent, with the counter going from 0 to 3. Failure is reported at the
            // next slot of our parity, which gives the last Call time to be answered.
            if (s.call_tries > 2) {
                s.state = LinkSessionState::Idle;
                emit(out, event::ConnectFailed{"no answer"});
                break;
            }
            ++s.call_tries;
            const auto it = s.heard.find(s.call_target);
            // With no reading to report, the lowest value is sent. The called station takes the
            // larger of this and its own reading, so its own then decides the level.
            const std::int8_t snr = it != s.heard.end() ? link_snr_byte(it->second.snr) : std::int8_t{-20};
            out.emplace_back(BeaconMsg{BeaconType::Call, snr, s.config.max_level, 0, s.call_target, s.config.callsign});
            break;
        }
        case LinkSessionState::Connected:
            if (s.role == LinkRole::Slave && !s.bursts_started && s.pending_beacon) {
                // After three unanswered repeats the link is given up. A repeated Call from the
                // same station sets the counter back to 0 in on_call, so the Answer goes on while
                // the caller is still trying.
                if (s.answer_repeats >= 3) {
                    reset_link_session(s);
                    s.state = LinkSessionState::Idle;
                    emit(out, event::ConnectFailed{"caller did not start"});
                } else {
                    ++s.answer_repeats;
                    out.emplace_back(*s.pending_beacon);
                }
            } else {
                take_pending();
            }
            break;
    }
    return out;
}

LinkOutputs link_on_beacon(LinkSession& s, const BeaconMsg& b, double snr, bool even, std::uint64_t now_ms) {
    LinkOutputs out;
    switch (b.type) {
        case BeaconType::Cq:
            // Our own Cq heard back is ignored, otherwise we would be listed as a station we could
            // call.
            if (same_call(b.first, s.config.callsign)) break;
            s.heard[upper(b.first)] = {snr, even};
            emit(out, event::Heard{b.first, b.second, snr});
            break;
        case BeaconType::Call: on_call(s, b, snr, even, now_ms, out); break;
        case BeaconType::Answer: on_answer(s, b, snr, now_ms, out); break;
        case BeaconType::Busy:
            // Believed only from the station being called and only while calling, so a Busy meant
            // for someone else cannot stop the call.
            if (s.state == LinkSessionState::Connecting && same_call(b.second, s.config.callsign) &&
                same_call(b.first, s.call_target)) {
                s.state = LinkSessionState::Idle;
                emit(out, event::ConnectFailed{"station is busy"});
            }
            break;
        case BeaconType::End:
            // Needs both the peer's callsign and the current session id, so an End from an earlier
            // link cannot close this one.
            if (s.state != LinkSessionState::Idle && !s.peer.empty() && same_call(b.first, s.peer) &&
                b.session == s.session_id) {
                end_link(s, "remote station ended the link", out);
            }
            break;
    }
    return out;
}

LinkOutputs link_on_tick(LinkSession& s, std::uint64_t now_ms) {
    LinkOutputs out;
    if (!linked(s)) return out;
    // Applies to both roles and also while disconnecting. A last_heard_ms of 0 counts as not set
    // and switches the check off.
    if (s.last_heard_ms != 0 && since(now_ms, s.last_heard_ms) > s.config.link_timeout_ms) {
        end_link(s, s.end_reason.value_or("link timed out"), out);
        return out;
    }
    const std::uint64_t d = since(now_ms, s.last_tx_ms);
    if (s.state == LinkSessionState::Disconnecting) {
        if (d <= s.config.reply_timeout_ms) return out;
        // Repeats the disconnect burst after each reply timeout until the counter exceeds 2, then
        // closes without confirmation, using the stored reason if there is one.
        if (s.disconnect_tries > 2) {
            std::string message = s.end_reason.value_or("link closed (no confirmation)");
            end_link(s, std::move(message), out);
        } else {
            ++s.disconnect_tries;
            out = link_make_burst(s, kBurstDisconnect, {}, kFlagsEmpty, now_ms);
        }
        return out;
    }
    // From here on only the Master acts on the clock. If the Slave did too, both ends could start
    // sending at the same moment.
    if (s.role != LinkRole::Master) return out;
    if (s.bursts_started) {
        if (s.awaiting_reply && d > s.config.reply_timeout_ms) {
            ++s.timeouts;
            // From the second timeout on, each one lowers the level by one step, but not below 0
            // and not when a level is locked. Starting at 2 with the counter at 0, the first
            // timeout keeps 2, the second gives 1 and the third 0.
            if (s.timeouts >= 2 && s.tx_level > 0 && !s.config.lock_level) --s.tx_level;
            out = link_build_burst(s, now_ms);
        } else if (!s.awaiting_reply && (d > s.config.keepalive_ms || link_has_data(s))) {
            out = link_build_burst(s, now_ms);
        }
    } else if (s.awaiting_reply && d > s.config.reply_timeout_ms) {
        ++s.timeouts;
        out = link_build_burst(s, now_ms);
    }
    return out;
}

}  // namespace wyr::link
