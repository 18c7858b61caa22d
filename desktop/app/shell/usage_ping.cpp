#include "usage_ping.hpp"

#include <algorithm>

#include "https_client.hpp"
#include "identity.hpp"
#include "wyr/utf8.hpp"

namespace wyr {

bool valid_install_id(std::string_view id) {
    return id.size() >= 8 && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
           });
}

std::optional<nlohmann::ordered_json> ping_body(std::string_view install_id, std::string_view locale,
                                                std::string_view state) {
    if (!valid_install_id(install_id)) return std::nullopt;
    return nlohmann::ordered_json{{"app", "decoder"},
                                  {"install_id", std::string(install_id)},
                                  {"version", std::string(kProgramVersion)},
                                  {"os", "linux"},
                                  {"locale", std::string(first_utf8_chars(locale, 12))},
                                  {"state", std::string(first_utf8_chars(state, 8))}};
}

void send_ping_blocking(std::string_view site, const nlohmann::ordered_json& body,
                        std::chrono::milliseconds timeout) {
    if (site.empty()) return;
    http::Limits limits;
    limits.connect_timeout = timeout;
    limits.total_timeout = timeout;
    http::HttpsClient client(limits);
    const std::string agent = "QuorvaneDecoder/" + std::string(kProgramVersion);
    (void)client.send({http::Method::post,
                       std::string(site) + "/wp-json/wyr/v1/ping",
                       {{"User-Agent", agent}, {"Content-Type", "application/json"}},
                       body.dump()});
}

}  // namespace wyr
