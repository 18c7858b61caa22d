#pragma once
// The solar data feed: its document fetched and read, and the page's JSON of it.
#include "args.hpp"
#include "service_http.hpp"
#include "wyr/wire/services/solar_data.hpp"

namespace wyr::services {

// "Unexpected answer from the solar data feed" for a body that is no solar document.
Result<wire::services::SolarData> svc_solar_task(const ServiceProfile& profile);

// {"updated", "flux", "a_index", "k_index", "sunspots", "bands": [{"name", "day", "night"}]},
// null for every value missing; a float in its shortest form that reads back the same
// (150.0, 2.33), null when it is not finite.
Json solar_json(const wire::services::SolarData& data);

}  // namespace wyr::services
