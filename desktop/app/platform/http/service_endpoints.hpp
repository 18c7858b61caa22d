#pragma once
// Where each online service is reached: its public address, or the one WYR_SERVICE_ENDPOINTS
// names instead ("name=https://host:port", several separated by commas), which tests set so
// that the program never asks a public server.
#include <map>
#include <string>
#include <string_view>

namespace wyr::http {

using ServiceEndpoints = std::map<std::string, std::string, std::less<>>;

// Each "name=url" entry of `listed`; an entry without a name or a URL is left out, and a later
// entry for the same name wins.
ServiceEndpoints parse_service_endpoints(std::string_view listed);

// The base URL of the service `name`: WYR_SERVICE_ENDPOINTS's entry for it, else `public_url`.
std::string service_base_url(std::string_view name, std::string_view public_url);

}  // namespace wyr::http
