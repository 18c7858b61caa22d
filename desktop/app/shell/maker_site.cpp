/*
 * Derives the service addresses from the build's settings and decides which links the page may
 * open. Base addresses lose their trailing slashes first, so that paths beginning with "/" can be
 * appended or compared. link_allowed accepts a link as soon as one of its rules matches, and each
 * rule built on a setting refuses everything when that setting is empty.
 */
#include "maker_site.hpp"

#include <charconv>

#include "service_endpoints.hpp"

namespace wyr {
namespace {

std::string without_trailing_slash(std::string url) {
    while (url.ends_with('/')) url.pop_back();
    return url;
}

// A link of `site` (an https address) with or without "www." before its host, followed by its
// end or by "/", "?" or "#".
bool on_site(std::string_view link, std::string_view site) {
    constexpr std::string_view scheme = "https://";
    if (site.empty() || !site.starts_with(scheme)) return false;
    const std::string www = std::string(scheme) + "www." + std::string(site.substr(scheme.size()));
    for (const std::string_view form : {std::string_view(www), site}) {
        if (!link.starts_with(form)) continue;
        const std::string_view rest = link.substr(form.size());
        if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return true;
    }
    return false;
}

// A plain prefix test, so the path should end where any continuation is acceptable. Without the
// check for an empty site, the path alone would be the prefix.
bool under_path(std::string_view link, std::string_view site, std::string_view path) {
    return !site.empty() && link.starts_with(std::string(site) + std::string(path));
}

bool mail_to_maker(std::string_view link) {
    constexpr std::string_view mailto = "mailto:";
    const std::string_view domain = WYR_MAKER_MAIL_DOMAIN;
    if (domain.empty() || !link.starts_with(mailto)) return false;
    // Without a "?", npos minus the prefix length is still far beyond the end, and substr cuts it
    // to the rest of the link.
    const std::string_view address = link.substr(mailto.size(), link.find('?') - mailto.size());
    return address.ends_with("@" + std::string(domain));
}

}  // namespace

std::string maker_web_url() {
    return without_trailing_slash(http::service_base_url("maker_web", WYR_MAKER_WEB_URL));
}

std::string product_page_url() {
    const std::string site = maker_web_url();
    return site.empty() ? std::string() : site + "/quorvane-decoder/";
}

std::string support_address() {
    const std::string_view domain = WYR_MAKER_MAIL_DOMAIN;
    return domain.empty() ? std::string() : "support@" + std::string(domain);
}

std::optional<HostPort> https_host_port(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) return std::nullopt;
    std::string_view authority = url.substr(scheme.size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    HostPort out;
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view digits = authority.substr(colon + 1);
        unsigned port = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (error != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535)
            return std::nullopt;
        out.port = static_cast<std::uint16_t>(port);
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) return std::nullopt;
    out.host = std::string(authority);
    return out;
}

std::string wyrlog_server_url() {
    const std::string url = without_trailing_slash(http::service_base_url("wyrlog", WYR_WYRLOG_URL));
    return url.empty() ? "https://wyrlog.com" : url;
}

// Falls back to the literal address when the setting is empty or cannot be parsed.
HostPort internet_check_address() {
    const std::string url = http::service_base_url("internet_check", WYR_INTERNET_CHECK_URL);
    return https_host_port(url).value_or(HostPort{"1.1.1.1", 443});
}

bool link_allowed(std::string_view url) {
    if (url.size() >= 4000 || url.find_first_of(" \n\"") != std::string_view::npos) return false;
    // These come from the build settings directly, whereas maker_web_url goes through
    // service_base_url.
    const std::string wyrlog = without_trailing_slash(WYR_WYRLOG_URL);
    const std::string staging = without_trailing_slash(WYR_WYRLOG_STAGING_URL);
    // The call search's pages of a station on the other callsign sites.
    const bool station_page = under_path(url, "https://www.hamqth.com", "/") ||
                              under_path(url, "https://clublog.org", "/logsearch/") ||
                              under_path(url, "https://pskreporter.info", "/pskmap.html?callsign=");
    return station_page || on_site(url, maker_web_url()) || under_path(url, without_trailing_slash(WYR_QRZ_URL), "/db/") ||
           under_path(url, wyrlog, "/") || under_path(url, staging, "/") ||
           on_site(url, without_trailing_slash(WYR_DONATION_URL)) || mail_to_maker(url);
}

}  // namespace wyr
