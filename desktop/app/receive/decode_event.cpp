#include "decode_event.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace wyr {
namespace {

// The frequency column of "ALL.TXT": a whole number even for a value no integer holds.
std::int64_t saturated_hz(double freq) {
    if (std::isnan(freq)) return 0;
    constexpr double kLimit = 9223372036854775808.0;  // 2^63, just past the largest int64
    if (freq >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (freq <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(freq);
}

}  // namespace

std::string slot_label(std::uint64_t slot_ms) {
    using namespace std::chrono;
    const sys_time<milliseconds> at{milliseconds(slot_ms)};
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(at - day)};
    return fmt::format("{:02}{:02}{:02}_{:02}{:02}{:02}", static_cast<int>(date.year()) % 100,
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       time.hours().count(), time.minutes().count(), time.seconds().count());
}

DecodeEvent make_decode_event(std::uint64_t slot_ms, const qv::DecodeResult& result) {
    DecodeEvent event;
    event.slot = slot_label(slot_ms);
    event.slot_ms = slot_ms;
    event.snr = result.snr_db;
    // std::round takes halves away from zero; every output uses these rounded values.
    event.dt = std::round(result.dt_s * 10.0) / 10.0;
    event.freq = std::round(result.freq_hz);
    event.message = result.message;
    event.ap = result.ap;
    event.method = result.ap ? "ap" : result.osd ? "osd" : "bp";
    event.matches = result.matches;
    event.sync = result.sync;
    return event;
}

nlohmann::ordered_json decode_event_json(const DecodeEvent& event) {
    return {{"slot", event.slot},
            {"slot_ms", event.slot_ms},
            {"snr", event.snr},
            {"dt", json_f64(event.dt)},
            {"freq", json_f64(event.freq)},
            {"message", event.message},
            {"ap", event.ap ? nlohmann::ordered_json(*event.ap) : nlohmann::ordered_json(nullptr)},
            {"method", event.method},
            {"matches", event.matches},
            {"sync", json_f32(event.sync)}};
}

std::string all_txt_line(const DecodeEvent& event, double dial_mhz, const char* mode) {
    return fmt::format("{} {:9.3f} Rx {} {:6d} {:4.1f} {:4d} {}", event.slot, dial_mhz, mode, event.snr,
                       event.dt, saturated_hz(event.freq), event.message);
}

nlohmann::ordered_json json_f64(double value) {
    // The JSON writer already prints the shortest round-trip digits and keeps ".0" on whole values.
    if (!std::isfinite(value)) return nullptr;
    return value;
}

nlohmann::ordered_json json_f32(float value) {
    if (!std::isfinite(value)) return nullptr;
    // The writer knows only doubles, and the double of a float has more digits than the float
    // (0.1f is 0.100000001490116...): hand it the double nearest the float's own shortest digits,
    // whose shortest digits are those same digits.
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    double nearest = 0.0;
    std::from_chars(digits, end, nearest);
    return nearest;
}

}  // namespace wyr
