/*
 * Builds the CAT log's texts from a configuration, a status or a command's result, and turns the
 * configured poll time into a duration. The two status lines share one formatter, so their fields
 * always read alike. Nothing here writes to a log or keeps state.
 */
#include "rig_log_lines.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace wyr::transmit {

namespace {
const char* word(bool value) {
    return value ? "true" : "false";
}

std::string status_fields(const RigStatus& status) {
    return fmt::format("online={} freq={} Hz mode={} tx={} {}", word(status.online), status.freq_hz,
                       status.mode, word(status.tx), status.detail);
}
}  // namespace

std::string plain_decimal(double value) {
    // Holds any finite double in plain notation: the longest, tiny negative values with over 320
    // decimals, stay under 330 characters.
    char text[400];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (written.ec != std::errc()) return fmt::format("{}", value);
    return std::string(text, written.ptr);
}

std::string connect_line(const CatConfig& c) {
    return fmt::format(
        "connect: kind={} flex_host={} flex_slice={} flex_dax={} omnirig_rig={} rigctld={}:{} flrig={}:{} "
        "serial_port={} baud={} poll_s={}",
        c.kind, c.flex_host, c.flex_slice, word(c.flex_dax), c.omnirig_rig, c.rigctld_host, c.rigctld_port,
        c.flrig_host, c.flrig_port, c.serial_port, c.baud, plain_decimal(c.poll_s));
}

std::string connected_line(const RigStatus& status) {
    return "connected: " + status.name + " " + status_fields(status);
}

std::string rig_reports_line(const RigStatus& status) {
    return "rig reports: " + status_fields(status);
}

std::string program_sent_line(std::string_view what, const Result<>& result) {
    // The error is read only when the result is not ok.
    return fmt::format("program sent: {} -> {}", what, result.ok() ? "ok" : "ERROR " + result.error().text);
}

std::chrono::milliseconds poll_interval(double poll_s) {
    // NaN is caught first because clamp would hand it through, and converting it to an integer is
    // undefined. The cast then drops fractions of a millisecond: 1.2345 s gives 1234 ms, 0 gives
    // 150 ms and 60 gives 30000 ms.
    const double seconds = std::isnan(poll_s) ? 0.15 : std::clamp(poll_s, 0.15, 30.0);
    return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0));
}

}  // namespace wyr::transmit
