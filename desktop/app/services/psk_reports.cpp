/*
 * Asks PSK Reporter who heard a callsign lately and converts the parsed reports to JSON for the
 * page. The callsign and time span are put in order before the request, and a web page in place of
 * data is turned into an error before parsing.
 */
#include "psk_reports.hpp"

#include <algorithm>
#include <string>

#include "service_hosts.hpp"
#include "wyr/wire/services/service_text.hpp"

namespace wyr::services {

std::uint32_t psk_look_back_seconds(std::uint32_t since_s) {
    // 0 becomes 60, 3600 stays, and a week (604800) becomes 172800.
    return std::clamp<std::uint32_t>(since_s, 60, 172'800);
}

Result<std::vector<wire::services::PskReport>> svc_psk_task(const ServiceProfile& profile,
                                                            std::string_view call, std::uint32_t since_s) {
    const std::string_view own = wire::services::trim_white_space(call);
    if (own.empty()) return Error{ErrorCode::invalid_argument, "Set your callsign in Settings first."};
    // The minus sign makes the start relative to now: 3600 is sent as "-3600".
    const std::vector<QueryPair> pairs = {
        {"senderCallsign", std::string(own)},
        {"flowStartSeconds", "-" + std::to_string(psk_look_back_seconds(since_s))},
    };
    WYR_TRY(const std::string body, svc_http_get(profile, service_url(kPskReporterHost, "/query"), pairs));
    // A maintenance or rate-limit page is no answer, not "nobody heard you".
    if (wire::services::find_ignoring_ascii_case(body, "<html") != std::string_view::npos)
        return Error{ErrorCode::io, "Unexpected answer from PSK Reporter"};
    return wire::services::parse_psk_reports(body);
}

Json psk_json(const std::vector<wire::services::PskReport>& reports) {
    // Made an array explicitly, so that no reports give [] and not null.
    Json list = Json::array();
    for (const auto& report : reports) {
        // A missing snr is null because 0 is a real reading.
        list.push_back({{"receiver", report.receiver},
                        {"locator", report.locator},
                        {"freq_hz", report.freq_hz},
                        {"time_s", report.time_s},
                        {"mode", report.mode},
                        {"snr", report.snr ? Json(*report.snr) : Json(nullptr)}});
    }
    return list;
}

}  // namespace wyr::services
