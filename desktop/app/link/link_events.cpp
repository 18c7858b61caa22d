/*
 * Builds the JSON that a link sends to the windows and stamps it with the link's run number. The
 * three `..._json` functions only convert: driver events, the driver's status and the level of a
 * sample chunk each become one object, and `LinkEvents::emit` then adds "run" and passes it to the
 * sink. Numbers that may not be finite and texts received over the air go through two small
 * helpers first, so that the result can be written as valid JSON.
 */
#include "link_events.hpp"

#include <cmath>

#include "wyr/base64.hpp"
#include "wyr/link/exchange.hpp"
#include "wyr/utf8.hpp"

namespace wyr::link_app {
namespace {

using nlohmann::json;

// JSON has no NaN or infinity, so a value without a usable number is sent as null; 0.0 stays a
// number, which lets the page tell "zero" from "unknown".
json number_or_null(double value) {
    return std::isfinite(value) ? json(value) : json(nullptr);
}

// nlohmann's `dump` throws on invalid UTF-8 by default, so a single bad byte in a received text
// could otherwise cost the whole event.
std::string text(const std::string& air) {
    return to_valid_utf8(air);
}

// Merges several lambdas into one visitor with an overload per event type. An event type that no
// lambda accepts then fails to compile instead of being dropped at run time.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

// `payload` is a private copy, so the caller's object stays as it was. Indexing by key turns a
// null into an object, but throws for an array, string or number; an existing "run" is
// overwritten.
void LinkEvents::emit(const std::string& name, json payload) const {
    payload["run"] = run_;
    sink_->emit(name, payload);
}

// Each lambda names `json` as its return type because `std::visit` needs the same type from all of
// them and a braced list has none to deduce. TxAudio and StopTx give null, which the caller must
// not emit: `emit` would make it an object holding nothing but "run".
json link_event_json(const link::LinkEvent& event) {
    namespace e = link::event;
    return std::visit(
        Overloaded{
            [](const e::Heard& h) -> json {
                return {{"type", "heard"},
                        {"call", text(h.call)},
                        {"locator", text(h.locator)},
                        {"snr", number_or_null(h.snr)}};
            },
            [](const e::Connected& c) -> json {
                return {{"type", "connected"},
                        {"peer", text(c.peer)},
                        {"role", link::to_text(c.role)},
                        {"session", c.session}};
            },
            [](const e::ConnectFailed& c) -> json {
                return {{"type", "connect_failed"}, {"message", text(c.message)}};
            },
            [](const e::Disconnected& d) -> json {
                return {{"type", "disconnected"}, {"message", text(d.message)}};
            },
            [](const e::Text& t) -> json {
                return {{"type", "text"}, {"from", text(t.from)}, {"text", text(t.text)}};
            },
            [](const e::TextSent& t) -> json {
                return {{"type", "text_sent"}, {"id", t.id}};
            },
            [](const e::Dropped& d) -> json {
                return {{"type", "dropped"}, {"what", text(d.what)}};
            },
            [](const e::Level& l) -> json {
                return {{"type", "level"}, {"tx", l.tx}, {"asked", l.asked}};
            },
            [](const e::Quality& q) -> json {
                return {{"type", "quality"}, {"snr", number_or_null(q.snr)}, {"peer_snr", q.peer_snr}};
            },
            [](const e::ImageStarted& i) -> json {
                return {{"type", "image_started"},   {"img", i.img},     {"width", i.width},
                        {"height", i.height},        {"total", i.total}, {"blocks", i.blocks},
                        {"caption", text(i.caption)}};
            },
            [](const e::ImageProgress& p) -> json {
                return {{"type", "image_progress"}, {"img", p.img}, {"have", p.have}, {"of", p.of}};
            },
            [](const e::ImageDone& d) -> json {
                return {{"type", "image_done"}, {"img", d.img}, {"data_b64", encode_base64(d.bytes)}};
            },
            [](const e::ImageFailed& f) -> json {
                return {{"type", "image_failed"}, {"img", f.img}, {"reason", text(f.reason)}};
            },
            [](const e::ImageRefused& r) -> json {
                return {{"type", "image_refused"}, {"reason", text(r.reason)}};
            },
            [](const e::ImageSent& s) -> json {
                return {{"type", "image_sent"}, {"img", s.img}};
            },
            [](const e::Id& i) -> json {
                return {{"type", "id"}, {"call", text(i.call)}};
            },
            [](const e::TxAudio&) -> json { return nullptr; },
            [](const e::StopTx&) -> json { return nullptr; },
        },
        event);
}

// A snapshot that leaves the driver unchanged; only `transmitting` is worked out for `now_ms`. An
// `rx_snr` that is not finite is sent as null.
json link_status_json(const link::LinkDriver& driver, std::uint64_t now_ms, std::uint64_t dropped) {
    const link::LinkSession& s = driver.session;
    return {{"state", link::to_text(s.state)},
            {"role", link::to_text(s.role)},
            {"peer", text(s.peer)},
            {"tx_level", s.tx_level},
            {"asked_level", s.asked_level},
            {"rx_snr", number_or_null(s.rx_snr)},
            {"peer_snr", s.peer_snr},
            {"transmitting", link::link_transmitting(driver, now_ms)},
            {"sending", link::link_has_data(s)},
            {"dropped", dropped}};
}

json link_level_json(std::span<const float> samples) {
    float peak = 0.0f;
    float sum_squares = 0.0f;
    for (const float v : samples) {
        // NaN is kept out of the peak but not out of the sum, so one NaN sample leaves a usable
        // peak and makes "rms" null.
        if (!std::isnan(v)) peak = std::max(peak, std::fabs(v));
        sum_squares += v * v;
    }
    // An empty chunk counts as silence, which avoids dividing by zero. For 0.6, 0, -0.8, 0 the
    // squares add up to 1.0, a quarter of that is 0.25, and the RMS is 0.5 beside a peak of 0.8.
    const float rms = samples.empty() ? 0.0f : std::sqrt(sum_squares / static_cast<float>(samples.size()));
    return {{"peak", number_or_null(peak)}, {"rms", number_or_null(rms)}};
}

}  // namespace wyr::link_app
