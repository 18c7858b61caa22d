// Any bits from the air: the beacon and header decoders accept or refuse, never crash; a beacon
// they accept reads the same once encoded again, and a header encodes back to its checked bits.
#include <cstdlib>
#include <vector>

#include "wyr/link/messages.hpp"

using namespace wyr::link;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bits;
    for (std::size_t i = 0; i < size; ++i) {
        for (int b = 7; b >= 0; --b) bits.push_back((data[i] >> b) & 1u);
    }
    if (const auto beacon = decode_beacon(bits)) {
        // Unpacked callsigns may hold "?" or be blank, which do not pack again.
        if (const auto again = encode_beacon(*beacon); again && decode_beacon(*again) != *beacon) std::abort();
    }
    if (const auto header = decode_burst_header(bits)) {
        if (header->level > 5 || header->asked > 5 || header->kind > 4 || header->version != 1) std::abort();
        const auto again = encode_burst_header(*header);
        if (!std::equal(again.begin(), again.begin() + 114, bits.begin())) std::abort();
    }
    return 0;
}
