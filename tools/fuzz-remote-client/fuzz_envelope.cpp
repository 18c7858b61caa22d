// Checks on any text that parse_envelope never crashes, and that an envelope it accepts is
// written back to a text that reads as the same envelope.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wyr/remote/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wyr::remote;
    const auto envelope = parse_envelope({reinterpret_cast<const char*>(data), size});
    if (!envelope.ok()) return 0;
    const Envelope& e = envelope.value();
    if (e.v != 1) return 0;  // the writer always writes version 1
    const auto again = parse_envelope(encode_envelope_at(e.ts, e.kind, e.device_id, e.seq, e.nonce, e.payload));
    if (!again.ok()) std::abort();
    const Envelope& a = again.value();
    if (a.kind != e.kind || a.device_id != e.device_id || a.seq != e.seq || a.ts != e.ts || a.nonce != e.nonce ||
        a.payload != e.payload) {
        std::abort();
    }
    return 0;
}
