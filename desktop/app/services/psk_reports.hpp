#pragma once
// PSK Reporter's reception reports of the own call: the query and the page's JSON of them.
#include <cstdint>
#include <string_view>
#include <vector>

#include "args.hpp"
#include "service_http.hpp"
#include "wyr/wire/services/psk_reports.hpp"

namespace wyr::services {

// How far back the query looks: at least a minute, at most two days.
std::uint32_t psk_look_back_seconds(std::uint32_t since_s);

// The reports of the last `since_s` seconds (clamped) for the trimmed call. Fails without a
// request for an empty call, and with "Unexpected answer from PSK Reporter" for a web page.
Result<std::vector<wire::services::PskReport>> svc_psk_task(const ServiceProfile& profile,
                                                            std::string_view call, std::uint32_t since_s);

// [{"receiver", "locator", "freq_hz", "time_s", "mode", "snr"}], snr null when not given.
Json psk_json(const std::vector<wire::services::PskReport>& reports);

}  // namespace wyr::services
