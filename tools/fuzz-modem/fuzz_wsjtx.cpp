// Checks on any datagram that the WSJT-X parsers never crash, and that a Reply they read is
// written back by our encoder into a datagram that reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "wyr/wire/wsjtx_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)wyr::wire::parse_wsjtx_message(bytes);
    const auto reply = wyr::wire::parse_wsjtx_reply(bytes);
    if (reply) {
        if (const auto* r = std::get_if<wyr::wire::WsjtxReplyBody>(&reply->body)) {
            const auto again = wyr::wire::parse_wsjtx_reply(wyr::wire::encode_reply(reply->id, *r));
            if (!again || again->id != reply->id) std::abort();
            const auto& a = std::get<wyr::wire::WsjtxReplyBody>(again->body);
            if (a.message != r->message || a.mode != r->mode || a.df != r->df || a.snr != r->snr)
                std::abort();
        }
    }
    return 0;
}
