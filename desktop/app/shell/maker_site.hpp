#pragma once
// Where the maker's web services are and which links the page may open. The addresses are
// settings of the build (CMake cache values, empty when not set), and each may be replaced by
// WYR_SERVICE_ENDPOINTS's entry of the same name, as the tests do:
//   maker_web       the maker's web site (update check, usage ping, product page, links);
//   internet_check  the public address the connectivity check tries after the maker's host.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wyr {

// "https://host[:port]" without a trailing "/", or empty when the build names no maker's site.
std::string maker_web_url();

// The product page, maker_web_url() + "/quorvane-decoder/"; empty without a maker's site.
std::string product_page_url();

// The maker's support address, "support@" and the build's mail domain; empty when the build
// names none.
std::string support_address();

// The online logbook's server, "https://host[:port]" without a trailing "/": the build's
// WYRlog site, else the service's public one.
std::string wyrlog_server_url();

struct HostPort {
    std::string host;
    std::uint16_t port = 443;
};

// The host and port of an "https://host[:port][/...]" address; none for anything else.
std::optional<HostPort> https_host_port(std::string_view url);

// The public address of the connectivity check (an IPv4 literal, so no name look-up).
HostPort internet_check_address();

// Whether the page may open `url`: the maker's site (with and without "www."), a QRZ callsign
// page, the online logbook's site and its staging site, the donation page, or mail to the
// maker's domain; never one with a blank, line break or double quote, or of 4000 bytes or more.
bool link_allowed(std::string_view url);

inline constexpr std::string_view kLinkNotAllowed = "That link is not allowed.";

}  // namespace wyr
