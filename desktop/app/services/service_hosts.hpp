#pragma once
// Where each outside service is reached: its public address, or the one WYR_SERVICE_ENDPOINTS
// gives its name (the tests' local fakes).
#include <string>
#include <string_view>

namespace wyr::services {

struct ServiceHost {
    std::string_view name;        // as WYR_SERVICE_ENDPOINTS names it
    std::string_view public_url;  // "https://host"; empty when the build names none
};

inline constexpr ServiceHost kLotwHost{"lotw", "https://lotw.arrl.org"};
inline constexpr ServiceHost kEqslHost{"eqsl", "https://www.eqsl.cc"};
inline constexpr ServiceHost kPskReporterHost{"psk_reporter", "https://retrieve.pskreporter.info"};
inline constexpr ServiceHost kSolarHost{"solar", "https://www.hamqsl.com"};
inline constexpr ServiceHost kQrzLogbookHost{"qrz_logbook", "https://logbook.qrz.com"};
inline constexpr ServiceHost kQrzXmlHost{"qrz_xml", "https://xmldata.qrz.com"};
// The build names it (WYR_QSLMASTER_URL).
extern const ServiceHost kQslMasterHost;

// The service's base address followed by `path`; empty when the service has no address.
std::string service_url(const ServiceHost& host, std::string_view path);

}  // namespace wyr::services
