/*
 * Splits a comma-separated list into names and URLs and looks a service up in it, falling back to
 * the public address. The environment is read anew on each call.
 */
#include "service_endpoints.hpp"

#include <cstdlib>
#include <sstream>

namespace wyr::http {

ServiceEndpoints parse_service_endpoints(std::string_view listed) {
    ServiceEndpoints endpoints;
    std::istringstream list{std::string(listed)};
    for (std::string entry; std::getline(list, entry, ',');) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == entry.size()) continue;
        endpoints.insert_or_assign(entry.substr(0, equals), entry.substr(equals + 1));
    }
    return endpoints;
}

std::string service_base_url(std::string_view name, std::string_view public_url) {
    const char* listed = std::getenv("WYR_SERVICE_ENDPOINTS");
    if (listed == nullptr || *listed == '\0') return std::string(public_url);
    const ServiceEndpoints endpoints = parse_service_endpoints(listed);
    const auto found = endpoints.find(name);
    return found != endpoints.end() ? found->second : std::string(public_url);
}

}  // namespace wyr::http
