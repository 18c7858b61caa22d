#pragma once
// What a running link tells the windows: "link-ui" for what the operator should see, "link-status"
// and "link-level" at their rates, "link-tx" for each transmission. Every payload carries the
// link's run number, so that a thread left behind by an earlier start cannot move a newer
// link's view.
#include <cstdint>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "command_handler.hpp"
#include "wyr/link/driver.hpp"

namespace wyr::link_app {

class LinkEvents {
public:
    LinkEvents(EventSink& sink, std::uint64_t run) : sink_(&sink), run_(run) {}
    // `payload` (an object) with "run" added, to every window.
    void emit(const std::string& name, nlohmann::json payload) const;
    void ui(nlohmann::json payload) const { emit("link-ui", std::move(payload)); }
    std::uint64_t run() const { return run_; }

private:
    EventSink* sink_;
    std::uint64_t run_;
};

// The "link-ui" object of a driver event other than TxAudio and StopTx. Texts from the air are
// made valid UTF-8 (a bad byte becomes U+FFFD) so that the page gets them as text.
nlohmann::json link_event_json(const link::LinkEvent& event);

// "link-status" of the driver at wall time `now_ms`; `dropped` counts the capture's lost samples.
nlohmann::json link_status_json(const link::LinkDriver& driver, std::uint64_t now_ms, std::uint64_t dropped);

// "link-level" of one chunk of 12 kHz samples: its peak (NaN ignored) and RMS.
nlohmann::json link_level_json(std::span<const float> samples);

}  // namespace wyr::link_app
