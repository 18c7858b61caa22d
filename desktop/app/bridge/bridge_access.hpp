#pragma once
// Who may talk to the bridge: only our own page, loaded from our loopback address,
// holding this launch's token.
#include <cstdint>
#include <string>
#include <string_view>

namespace wyr {

// 256 random bits from the system's cryptographic source, as 64 lower-case hex digits.
std::string make_launch_token();

// Compares in time that does not depend on where the texts differ.
bool token_matches(std::string_view expected, std::string_view given);

// Host header: exactly "127.0.0.1:<port>", so a foreign name resolving to us is refused.
bool host_allowed(std::string_view host, std::uint16_t port);

// Origin header: exactly "http://127.0.0.1:<port>", the origin of the page we serve.
bool origin_allowed(std::string_view origin, std::uint16_t port);

// The page's start address; the token rides in the fragment so it never goes out in a request line.
std::string start_address(std::uint16_t port, std::string_view token);

// The value of one query parameter of a request target ("" when absent).
std::string query_param(std::string_view target, std::string_view name);

}  // namespace wyr
