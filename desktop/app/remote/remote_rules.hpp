#pragma once
// What a request to the remote screen must look like before it reaches an answer: where it
// comes from, which name it uses for us, its PIN and its poll position. Pure functions, so
// the fuzzer and the tests reach them without a socket.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address_v4.hpp>

namespace wyr::remote {

// The home network only: loopback, the private ranges (10/8, 172.16/12, 192.168/16), link-local
// (169.254/16) and the carrier-grade shared range 100.64/10 that some home routers hand out.
// Anything else is a stranger reaching us through a forwarded port.
bool source_allowed(const boost::asio::ip::address_v4& peer);

// The Host header names us by an IPv4 literal, our machine name, that name under ".local", or
// "localhost", followed by ":port" (the port may be left out only when it is 80). A DNS name
// that merely resolves to us (a rebinding attack) is refused, so a foreign page can never
// reach the API under its own origin.
bool host_allowed(std::string_view host, std::uint16_t port, std::string_view machine_name);

// An Origin header, when sent, must be our own page's: "http://" followed by the Host.
bool origin_allowed(std::string_view origin, std::string_view host);

// Content-Type "application/json", with or without parameters. A foreign page cannot send
// it without a preflight we never grant.
bool is_json_content_type(std::string_view content_type);

// The PIN of a login body: the string after the first "pin" key, backslashes taking the next
// character as it is. None when the key, the colon, the opening or the closing quote is missing.
std::optional<std::string> extract_pin(std::string_view body);

// Whether the PIN given equals ours, in time that depends only on the longer length.
bool pin_matches(std::string_view expected, std::string_view given);

// The poll position of a query ("x=1&after=7" gives 7); 0 when absent or not a u64.
std::uint64_t read_after(std::string_view query);

// The index page with the marker that switches the bundle into remote page mode, inserted
// right after the first "<head>" (or in front when there is none); invalid UTF-8 is repaired.
std::string mark_index_page(std::string_view html);

// The PIN as the server keeps it: surrounding white space removed.
std::string trimmed_pin(std::string_view pin);

// Characters (not bytes) of a UTF-8 text.
std::size_t utf8_length(std::string_view text);

}  // namespace wyr::remote
