#include "service_hosts.hpp"

#include "service_endpoints.hpp"

namespace wyr::services {

const ServiceHost kQslMasterHost{"qslmaster", WYR_QSLMASTER_URL};

std::string service_url(const ServiceHost& host, std::string_view path) {
    std::string base = http::service_base_url(host.name, host.public_url);
    // Tested before joining, so that a service without an address gives an empty text and not a
    // bare path.
    if (base.empty()) return {};
    while (base.ends_with('/')) base.pop_back();
    return base + std::string(path);
}

}  // namespace wyr::services
