/*
 * Turns the receive engine's figures and state changes into named JSON events for the windows.
 * Each emit function builds its payload and passes it to send, which swallows a standard exception
 * from the sink, so a window that cannot be reached does not stop a receive thread. measure_level
 * does the arithmetic for the level event, and nothing here keeps state between calls.
 */
#include "engine_events.hpp"

#include <cmath>
#include <exception>

namespace wyr {
namespace {

// Emitting never fails the emitter: an event that cannot be built or delivered is dropped.
void send(EventSink& events, const std::string& name, const nlohmann::json& payload) {
    try {
        events.emit(name, payload);
    } catch (const std::exception&) {}
}

}  // namespace

const char* const kNoSoundMessage =
    "audio stream: no sound has come from the sound card for 6 seconds (unplugged, in use by another "
    "program, or the driver has stalled)";

// An empty block gives 0 for both figures, which also avoids dividing by zero. The squares are
// summed as doubles to keep precision over long blocks. A block of 0.6 and -0.8 has peak 0.8 and
// squares summing to 1.0, so its rms is the root of 0.5, about 0.707.
LevelFigures measure_level(std::span<const float> block) {
    if (block.empty()) return {};
    float peak = 0.0f;
    double squares = 0.0;
    for (float x : block) {
        peak = std::fmax(peak, std::fabs(x));  // fmax passes over a NaN
        squares += static_cast<double>(x) * x;
    }
    return {peak, static_cast<float>(std::sqrt(squares / static_cast<double>(block.size())))};
}

void emit_level(EventSink& events, float peak, float rms) {
    send(events, "level", {{"peak", json_f32(peak)}, {"rms", json_f32(rms)}});
}

// All rows of one call travel in a single event and share one t_ms.
void emit_wf_rows(EventSink& events, std::span<const qv::WaterfallRow> rows, std::uint64_t t_ms) {
    nlohmann::json batch = nlohmann::json::array();
    for (const auto& row : rows) batch.push_back(row);
    send(events, "wf-rows", {{"rows", std::move(batch)}, {"t_ms", t_ms}});
}

void emit_rx_state(EventSink& events, const char* state, const std::string& message) {
    send(events, "rx-state", {{"state", state}, {"message", message}});
}

void emit_slot_event(EventSink& events, const char* name, std::uint64_t slot_ms) {
    send(events, name, {{"slot", slot_label(slot_ms)}, {"slot_ms", slot_ms}});
}

void emit_slot_done(EventSink& events, std::uint64_t slot_ms, std::uint64_t count, std::uint64_t elapsed_ms) {
    send(events, "slot-done",
         {{"slot", slot_label(slot_ms)}, {"slot_ms", slot_ms}, {"count", count}, {"elapsed_ms", elapsed_ms}});
}

void emit_decode(EventSink& events, const DecodeEvent& event) {
    send(events, "decode", decode_event_json(event));
}

std::string listening_message(std::uint32_t sample_rate) {
    return "listening at " + std::to_string(sample_rate) + " Hz";
}

}  // namespace wyr
