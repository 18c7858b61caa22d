#pragma once
// The usage ping: when the user allows it, the page has the program tell the maker's site that
// an installation runs (a random id, the version, the system and the language, nothing else).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wyr {

// 8 to 64 bytes, each an ASCII letter, digit or "-".
bool valid_install_id(std::string_view id);

// {"app", "install_id", "version", "os", "locale", "state"}: locale cut to 12 characters and
// state to 8; none when the id is not valid, and then nothing is sent.
std::optional<nlohmann::ordered_json> ping_body(std::string_view install_id, std::string_view locale,
                                                std::string_view state);

// POSTs the body to `site` + "/wp-json/wyr/v1/ping" with the User-Agent
// "QuorvaneDecoder/1.3.10"; the answer and any failure are dropped. Nothing is sent without a
// site.
void send_ping_blocking(std::string_view site, const nlohmann::ordered_json& body,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(8000));

}  // namespace wyr
