// Checks on any 77-bit payload that unpacking never crashes and gives only printable text,
// also with a call table that earlier inputs have filled.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qv/message.hpp"

namespace {

// Calls learnt from earlier inputs resolve the hashed calls of later ones; the table grows
// with every call, so it starts afresh now and then to keep a long run's memory flat.
constexpr int kInputsPerTable = 100000;

qv::CallHashes& table() {
    static qv::CallHashes hashes;
    return hashes;
}

bool printable(std::string_view text) {
    for (const char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int inputs = 0;
    if (++inputs % kInputsPerTable == 0) table() = qv::CallHashes{};
    if (size < 10) return 0;
    qv::Payload77 payload{};
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = data[i];
    payload[9] &= 0xF8;  // bits 77..79 are always zero
    // What follows the payload is a call heard in full (decoded text is printable), so the
    // hash tables grow too.
    const std::string_view call(reinterpret_cast<const char*>(data + 10), size - 10);
    if (!call.empty() && call.size() <= 16 && printable(call)) table().remember(call);
    const auto text = qv::unpack77(payload, table());
    if (text && !printable(*text)) std::abort();
    return 0;
}
