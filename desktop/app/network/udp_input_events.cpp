/*
 * Turns each parsed peer message into named JSON events or into the engine's slot and decode
 * events. UdpSlotState groups decodes by their dated time: the first decode of a new time closes
 * the open slot and opens the next, and a Status that reports decoding finished closes it too. The
 * mutex covers the slot fields and the client id, while most payloads are sent after it is
 * released.
 */
#include "udp_input_events.hpp"

#include <cmath>
#include <exception>
#include <variant>

#include "decode_event.hpp"
#include "engine_events.hpp"

namespace wyr {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// A std::exception from the sink is swallowed and that event is lost, so that it can't escape
// through handle and end the receive thread.
void send(EventSink& events, const std::string& name, const nlohmann::json& payload) {
    try {
        events.emit(name, payload);
    } catch (const std::exception&) {}
}

nlohmann::ordered_json status_json(const std::string& client, const wire::WsjtxStatus& s) {
    return {{"client", client},         {"dial_hz", s.dial_hz},   {"mode", s.mode},
            {"dx_call", s.dx_call},     {"dx_grid", s.dx_grid},   {"report", s.report},
            {"tx_enabled", s.tx_enabled}, {"transmitting", s.transmitting}, {"decoding", s.decoding},
            {"rx_df", s.rx_df},         {"tx_df", s.tx_df},       {"de_call", s.de_call},
            {"de_grid", s.de_grid},     {"tx_message", s.tx_message}, {"tr_period", s.tr_period}};
}

nlohmann::ordered_json logged_json(const std::string& client, const wire::WsjtxQsoLogged& q) {
    return {{"client", client},     {"call", q.call},         {"grid", q.grid},
            {"dial_hz", q.dial_hz}, {"mode", q.mode},         {"rst_sent", q.rst_sent},
            {"rst_rcvd", q.rst_rcvd}, {"comments", q.comments}, {"name", q.name},
            {"my_call", q.my_call}, {"my_grid", q.my_grid},   {"time_on_ms", q.time_on_ms},
            {"time_off_ms", q.time_off_ms}, {"adif", nullptr}};
}

}  // namespace

// Puts the time of day on today's UTC date, then moves it by one day if midnight lies between the
// two clocks. At 00:00:10 a decode of 23:59:45 first lands 86,375 s ahead, over the 300 s limit,
// and goes back to yesterday. At 23:59:58 a decode of 00:00:00 lands 86,398 s behind, over the
// 86,100 s limit, and goes on to tomorrow.
std::uint64_t date_peer_decode(std::uint64_t now_ms, std::uint32_t ms_since_midnight) {
    const auto now = static_cast<std::int64_t>(now_ms);
    std::int64_t t = now / kDayMs * kDayMs + ms_since_midnight;
    if (t > now + 300'000) t -= kDayMs;
    else if (t < now - 86'100'000) t += kDayMs;
    // The sum is signed, because stepping back a day from a clock near the epoch goes below zero;
    // that becomes 0 instead of wrapping to a huge value.
    return t < 0 ? 0 : static_cast<std::uint64_t>(t);
}

// A missing client is written as JSON null, so the key is present in each of these events.
void emit_udp_in_state(EventSink& events, bool listening, const std::string& address,
                       const std::optional<std::string>& client, const std::string& message) {
    send(events, "udp-in-state",
         nlohmann::ordered_json{{"listening", listening},
                                {"address", address},
                                {"client", client ? nlohmann::ordered_json(*client) : nlohmann::ordered_json()},
                                {"message", message}});
}

// The caller must hold mutex_. With no slot open this does nothing, so a repeated Status can't
// report the same slot done twice. count_ keeps its value until the next slot opens.
void UdpSlotState::end_slot(EventSink& events) {
    if (open_) emit_slot_done(events, slot_ms_, count_, 0);
    open_ = false;
}

void UdpSlotState::handle(EventSink& events, const wire::WsjtxMessage& message, std::uint64_t now_ms) {
    const std::string& id = message.id;
    std::visit(
        [&](const auto& body) {
            using Body = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<Body, wire::WsjtxMessage::Heartbeat>) {
                bool fresh = false;
                {
                    std::lock_guard lock(mutex_);
                    // True for the first id and whenever it differs from the one recorded last;
                    // Status and Decode record theirs as well.
                    fresh = client_ != id;
                    client_ = id;
                }
                if (fresh) emit_udp_in_state(events, true, "", id, id + " connected");
            } else if constexpr (std::is_same_v<Body, wire::WsjtxStatus>) {
                {
                    std::lock_guard lock(mutex_);
                    client_ = id;
                    if (!body.decoding) end_slot(events);
                }
                send(events, "udp-in-status", status_json(id, body));
            } else if constexpr (std::is_same_v<Body, wire::WsjtxDecode>) {
                // A decode not marked new leaves before it can touch the client, the slot or the
                // count.
                if (!body.is_new) return;
                const std::uint64_t t = date_peer_decode(now_ms, body.time_ms);
                {
                    std::lock_guard lock(mutex_);
                    client_ = id;
                    // With decodes at 12:00:00, 12:00:00 and 12:00:15, the third ends the first
                    // slot with a count of 2 and starts the next at 1. The old slot's end must go
                    // out before slot_ms_ and count_ are overwritten, since end_slot reports them.
                    if (!open_ || slot_ms_ != t) {
                        end_slot(events);
                        open_ = true;
                        slot_ms_ = t;
                        count_ = 0;
                        emit_slot_event(events, "slot", t);
                        emit_slot_event(events, "slot-decoding", t);
                    }
                    ++count_;
                }
                DecodeEvent decode;
                decode.slot = slot_label(t);
                decode.slot_ms = t;
                decode.snr = body.snr;
                // Rounds to one decimal: 0.26 becomes 2.6, then 3, then 0.3.
                decode.dt = std::round(body.dt * 10.0) / 10.0;
                decode.freq = static_cast<double>(body.df);
                decode.message = body.message;
                decode.method = body.low_confidence ? "osd" : "bp";
                emit_decode(events, decode);
            } else if constexpr (std::is_same_v<Body, wire::WsjtxMessage::Clear>) {
                send(events, "udp-in-clear", nullptr);
            } else if constexpr (std::is_same_v<Body, wire::WsjtxQsoLogged>) {
                send(events, "udp-in-logged", logged_json(id, body));
            } else if constexpr (std::is_same_v<Body, wire::WsjtxMessage::Close>) {
                emit_udp_in_state(events, true, "", std::nullopt, id + " closed");
            }
            // A Logged ADIF repeats the QSO Logged before it.
        },
        message.body);
}

}  // namespace wyr
