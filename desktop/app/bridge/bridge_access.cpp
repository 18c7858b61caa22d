/*
 * Creates the token for one launch and checks what a caller presents against it and against the
 * loopback address. Host and Origin must equal the expected text exactly, so "localhost" is
 * refused and the port must be the one actually served.
 */
#include "bridge_access.hpp"

#include <array>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace wyr {

std::string make_launch_token() {
    std::array<unsigned char, 32> bytes{};
    // On failure the buffer may still hold its zeros, so stopping here prevents a predictable
    // token.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("The system's random source failed.");
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

bool token_matches(std::string_view expected, std::string_view given) {
    // The length of our own token is no secret; only the bytes are compared in constant time.
    if (expected.empty() || expected.size() != given.size()) return false;
    // CRYPTO_memcmp reads the same count from both sides, which the length check above makes
    // valid.
    return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

bool host_allowed(std::string_view host, std::uint16_t port) {
    return host == fmt::format("127.0.0.1:{}", port);
}

bool origin_allowed(std::string_view origin, std::uint16_t port) {
    return origin == fmt::format("http://127.0.0.1:{}", port);
}

std::string start_address(std::uint16_t port, std::string_view token) {
    return fmt::format("http://127.0.0.1:{}/#token={}", port, token);
}

std::string query_param(std::string_view target, std::string_view name) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        // The whole name must match and the first match wins; a pair without "=" yields "". Values
        // are returned as written, without percent-decoding.
        if (pair.substr(0, eq) == name)
            return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return {};
}

}  // namespace wyr
