// Feeds the strict reader of a phone's commands arbitrary bytes. Checks that nothing crashes, that
// the reported end lies inside the input, and that a command that reads comes back unchanged
// from the form the page receives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wyr/remote/phone_messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = wyr::remote::parse_phone_to_decoder(text);
    if (!read.ok()) return 0;
    if (read.value().end > size) std::abort();
    const auto page = wyr::remote::phone_message_json(read.value().message);
    const auto again = wyr::remote::read_phone_message(page.dump());
    if (!again || *again != page) std::abort();
    return 0;
}
