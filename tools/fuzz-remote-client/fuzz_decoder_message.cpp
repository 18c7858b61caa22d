// Feeds the reader of the page's messages to the phones arbitrary bytes. Checks that nothing
// crashes and that a message that reads is written the same way after reading its own text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wyr/remote/decoder_messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = wyr::remote::read_decoder_message(text);
    if (!read.ok()) return 0;
    const std::string written = wyr::remote::write_decoder_message(read.value());
    const auto again = wyr::remote::read_decoder_message(written);
    if (!again.ok() || wyr::remote::write_decoder_message(again.value()) != written) std::abort();
    return 0;
}
