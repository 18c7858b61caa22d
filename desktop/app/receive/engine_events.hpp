#pragma once
// The receive engine's events to every window. Emitting never fails the emitter.
#include <cstdint>
#include <span>
#include <string>

#include "command_handler.hpp"
#include "decode_event.hpp"
#include "qv/waterfall.hpp"

namespace wyr {

void emit_level(EventSink& events, float peak, float rms);
// Largest absolute value (a NaN does not count; never below 0) and root mean square of `block`.
struct LevelFigures {
    float peak = 0.0f;
    float rms = 0.0f;
};
LevelFigures measure_level(std::span<const float> block);

void emit_wf_rows(EventSink& events, std::span<const qv::WaterfallRow> rows, std::uint64_t t_ms);
// state: "running", "error" or "stopped".
void emit_rx_state(EventSink& events, const char* state, const std::string& message);
// name: "slot" or "slot-decoding".
void emit_slot_event(EventSink& events, const char* name, std::uint64_t slot_ms);
void emit_slot_done(EventSink& events, std::uint64_t slot_ms, std::uint64_t count, std::uint64_t elapsed_ms);
void emit_decode(EventSink& events, const DecodeEvent& event);

// The texts of "rx-state".
std::string listening_message(std::uint32_t sample_rate);  // "listening at 48000 Hz"
extern const char* const kNoSoundMessage;                  // the 6 s silence warning

}  // namespace wyr
