#pragma once
// What the front end, "ALL.TXT" and the WSJT-X output see of one decode, and the slot label
// that names slots everywhere.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "qv/decode.hpp"

namespace wyr {

// The UTC start of a slot as YYMMDD_HHMMSS (13 characters).
std::string slot_label(std::uint64_t slot_ms);

struct DecodeEvent {
    std::string slot;
    std::uint64_t slot_ms = 0;
    std::int32_t snr = 0;
    double dt = 0.0;    // rounded to 0.1 s, halves away from zero
    double freq = 0.0;  // rounded to 1 Hz, halves away from zero
    std::string message;
    std::optional<std::string> ap;
    std::string method;  // "ap", "osd" or "bp"
    std::uint64_t matches = 0;
    float sync = 0.0f;
};

DecodeEvent make_decode_event(std::uint64_t slot_ms, const qv::DecodeResult& result);

// The "decode" payload and decode_file's records: keys in the event's order.
nlohmann::ordered_json decode_event_json(const DecodeEvent& event);

// The "ALL.TXT" line (no line feed): label, dial in MHz (%9.3f), " Rx ", mode, SNR (%6d),
// dt (%4.1f), frequency (%4d), message.
std::string all_txt_line(const DecodeEvent& event, double dial_mhz, const char* mode);

// JSON numbers as the events write them: the shortest decimal of the value's own width that
// reads back the same; null when not finite.
nlohmann::ordered_json json_f64(double value);
nlohmann::ordered_json json_f32(float value);

}  // namespace wyr
