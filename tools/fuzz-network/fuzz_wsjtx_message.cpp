// Checks on any datagram another decoding program may send the UDP input: parsing never
// crashes or reads past the datagram, and the texts it reads are valid UTF-8, as the events'
// JSON needs them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "wyr/utf8.hpp"
#include "wyr/wire/wsjtx_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = wyr::wire::parse_wsjtx_message(std::span<const std::uint8_t>(data, size));
    if (!message) return 0;
    if (!wyr::is_valid_utf8(message->id)) std::abort();
    if (const auto* decode = std::get_if<wyr::wire::WsjtxDecode>(&message->body)) {
        if (!wyr::is_valid_utf8(decode->message)) std::abort();
    }
    (void)wyr::wire::parse_wsjtx_reply(std::span<const std::uint8_t>(data, size));
    return 0;
}
