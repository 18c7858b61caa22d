/*
 * Fetches the solar feed, parses it and turns the result into the page's JSON. svc_solar_task does
 * the request and the parsing, solar_json only the conversion, so the latter needs no network.
 * Missing values stay in the JSON as null, and the keys are the same for every answer.
 */
#include "solar.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "service_hosts.hpp"

namespace wyr::services {
namespace {

// The float's shortest decimal form read back as a double, which the JSON writer then prints
// as briefly as that form (2.33, not 2.3299999237060547).
Json float_json(const std::optional<float>& value) {
    // JSON has no form for infinity or NaN, so these become null like a missing value.
    if (!value || !std::isfinite(*value)) return nullptr;
    char text[32];
    // to_chars writes no closing zero, but strtod needs one, so a byte is held back for it. The
    // shortest form of a float fits easily into the other 31, which is why the error code is not
    // looked at.
    const auto written = std::to_chars(text, text + sizeof text - 1, *value);
    *written.ptr = '\0';
    return std::strtod(text, nullptr);
}

template <class T>
Json optional_json(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Result<wire::services::SolarData> svc_solar_task(const ServiceProfile& profile) {
    WYR_TRY(const std::string body, svc_http_get(profile, service_url(kSolarHost, "/solarxml.php"), {}));
    auto data = wire::services::parse_solar_xml(body);
    // A body that arrived but does not parse is an io error, unlike a failed request, whose own
    // error WYR_TRY has already returned.
    if (!data) return Error{ErrorCode::io, "Unexpected answer from the solar data feed"};
    return std::move(*data);
}

Json solar_json(const wire::services::SolarData& data) {
    Json bands = Json::array();
    for (const auto& band : data.bands)
        bands.push_back(
            {{"name", band.name}, {"day", optional_json(band.day)}, {"night", optional_json(band.night)}});
    return Json{{"updated", optional_json(data.updated)},   {"flux", float_json(data.flux)},
                {"a_index", optional_json(data.a_index)},   {"k_index", float_json(data.k_index)},
                {"sunspots", optional_json(data.sunspots)}, {"bands", std::move(bands)}};
}

}  // namespace wyr::services
