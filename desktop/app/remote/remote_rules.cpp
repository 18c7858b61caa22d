/*
 * Decides on the parts of a request by plain comparison of text and numbers, without state or I/O.
 * The source, Host, Origin and Content-Type checks give a yes or no; the PIN and poll position
 * readers scan just as much of the JSON or query syntax as they need and fall back to none or 0
 * when it does not fit. The rest prepares the index page and the server's own PIN. Letter case is
 * folded for ASCII alone, independent of the locale.
 */
#include "remote_rules.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <string>

#include <fmt/format.h>

#include "wyr/utf8.hpp"

namespace wyr::remote {

namespace {

bool in_range(std::uint32_t address, std::uint32_t network, int prefix) {
    // Shifting a 32-bit value by 32 is undefined, so prefix 0 has its own case. Prefix 12 shifts
    // by 20 and gives 0xFFF00000.
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    return (address & mask) == (network & mask);
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool is_ipv4_literal(std::string_view text) {
    if (text.empty() || text.size() > 15) return false;
    // inet_pton wants a terminated string, which a string_view does not promise.
    const std::string copy(text);
    in_addr parsed{};
    return inet_pton(AF_INET, copy.c_str(), &parsed) == 1;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

bool source_allowed(const boost::asio::ip::address_v4& peer) {
    const std::uint32_t a = peer.to_uint();
    return in_range(a, 0x7F000000, 8)       // 127/8
           || in_range(a, 0x0A000000, 8)    // 10/8
           || in_range(a, 0xAC100000, 12)   // 172.16/12
           || in_range(a, 0xC0A80000, 16)   // 192.168/16
           || in_range(a, 0xA9FE0000, 16)   // 169.254/16
           || in_range(a, 0x64400000, 10);  // 100.64/10
}

bool host_allowed(std::string_view host, std::uint16_t port, std::string_view machine_name) {
    std::string_view name = host;
    const std::string suffix = fmt::format(":{}", port);
    // With port 8080, "pc:8080" leaves "pc". The strict comparison means that something must stand
    // in front of the port.
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
        name.remove_suffix(suffix.size());
    else if (port != 80)
        return false;
    if (name.empty()) return false;
    if (is_ipv4_literal(name)) return true;
    if (equal_ignoring_case(name, "localhost")) return true;
    // Without this an unknown machine name would go on to be compared as an empty string.
    if (machine_name.empty()) return false;
    if (equal_ignoring_case(name, machine_name)) return true;
    constexpr std::string_view kLocal = ".local";
    // The name is longer than the suffix here, so "pc.local" splits into "pc" and ".local" and
    // neither substr runs out of range.
    return name.size() > kLocal.size() && equal_ignoring_case(name.substr(name.size() - kLocal.size()), kLocal) &&
           equal_ignoring_case(name.substr(0, name.size() - kLocal.size()), machine_name);
}

bool origin_allowed(std::string_view origin, std::string_view host) {
    constexpr std::string_view kScheme = "http://";
    return origin.size() == kScheme.size() + host.size() && origin.substr(0, kScheme.size()) == kScheme &&
           equal_ignoring_case(origin.substr(kScheme.size()), host);
}

bool is_json_content_type(std::string_view content_type) {
    // Without a semicolon find gives npos, and substr then takes the whole text.
    std::string_view type = content_type.substr(0, content_type.find(';'));
    while (!type.empty() && is_space(type.back())) type.remove_suffix(1);
    while (!type.empty() && is_space(type.front())) type.remove_prefix(1);
    return equal_ignoring_case(type, "application/json");
}

std::optional<std::string> extract_pin(std::string_view body) {
    const std::size_t key = body.find("\"pin\"");
    if (key == std::string_view::npos) return std::nullopt;
    // Skips the five characters of the key, its quotes included.
    std::size_t i = key + 5;
    while (i < body.size() && is_space(body[i])) ++i;
    if (i >= body.size() || body[i] != ':') return std::nullopt;
    ++i;
    while (i < body.size() && is_space(body[i])) ++i;
    if (i >= body.size() || body[i] != '"') return std::nullopt;
    ++i;
    std::string pin;
    for (; i < body.size(); ++i) {
        if (body[i] == '"') return pin;
        // The character after a backslash is added below without being looked at, so an escaped
        // quote joins the PIN instead of ending it. A backslash as the last byte leaves the string
        // unclosed.
        if (body[i] == '\\') {
            if (++i >= body.size()) return std::nullopt;
        }
        pin += body[i];
    }
    return std::nullopt;
}

bool pin_matches(std::string_view expected, std::string_view given) {
    const std::size_t longest = std::max(expected.size(), given.size());
    // The lengths are compared apart from the bytes, because the shorter text is padded with zeros
    // below and a trailing zero byte would otherwise look equal.
    unsigned difference = expected.size() == given.size() ? 0U : 1U;
    for (std::size_t i = 0; i < longest; ++i) {
        const auto e = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
        const auto g = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        // Differences pile up in one value and the loop never leaves early, so the position of the
        // first wrong character does not show in the time.
        difference |= static_cast<unsigned>(e ^ g);
    }
    return difference == 0;
}

std::uint64_t read_after(std::string_view query) {
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        if (part.substr(0, 6) == "after=") {
            // The first "after=" decides, even when a later one would be valid. "12x" stops before
            // the end and a number over 64 bits sets ec, so both give 0.
            const std::string_view digits = part.substr(6);
            std::uint64_t value = 0;
            // from_chars takes no sign for an unsigned type, so "-1" and "+1" fail here too.
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            return ec == std::errc{} && end == digits.data() + digits.size() ? value : 0;
        }
        if (amp == std::string_view::npos) return 0;
        query.remove_prefix(amp + 1);
    }
}

std::string mark_index_page(std::string_view html) {
    constexpr std::string_view kMarker = "<script>window.__QV_REMOTE__=1</script>";
    std::string text = to_valid_utf8(html);
    const std::size_t head = text.find("<head>");
    // Searched in the repaired text, since repairing may shift positions; 6 is the length of
    // "<head>".
    text.insert(head == std::string::npos ? 0 : head + 6, kMarker);
    return text;
}

std::string trimmed_pin(std::string_view pin) {
    while (!pin.empty() && is_space(pin.front())) pin.remove_prefix(1);
    while (!pin.empty() && is_space(pin.back())) pin.remove_suffix(1);
    return std::string(pin);
}

std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    // Continuation bytes look like 10xxxxxx and are skipped, so a character of two to four bytes
    // counts once, by its first byte.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace wyr::remote
