#pragma once
// The texts of the CAT log's lines and the values the connection derives from its configuration.
#include <chrono>
#include <string>
#include <string_view>

#include "rig_backend.hpp"

namespace wyr::transmit {

// "connect: kind=… poll_s=…" with the values as the page sent them.
std::string connect_line(const CatConfig& config);
// "connected: {name} online=… freq=… Hz mode=… tx=… {detail}" of the first status.
std::string connected_line(const RigStatus& status);
// "rig reports: online=… freq=… Hz mode=… tx=… {detail}".
std::string rig_reports_line(const RigStatus& status);
// "program sent: {what} -> ok" or "… -> ERROR {text}".
std::string program_sent_line(std::string_view what, const Result<>& result);

// The shortest decimal that reads back as `value`, in plain notation ("2", "0.3", "100").
std::string plain_decimal(double value);

// poll_s clamped to 0.15..30 s, in whole milliseconds.
std::chrono::milliseconds poll_interval(double poll_s);

}  // namespace wyr::transmit
