// Checks on any text arriving on the instance socket that reading it as a later launch's
// message, or as the running instance's reply, never crashes, and that what is read is
// written back and read again unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "handover_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto message = wyr::read_handover_message(text)) {
        const auto again = wyr::read_handover_message(wyr::write_handover_message(*message));
        // The reader takes valid UTF-8 only, so nothing needs replacing on the way back.
        if (!again || again->arguments != message->arguments ||
            again->working_folder != message->working_folder)
            std::abort();
    }
    const std::string address = wyr::read_handover_reply(text);
    if (wyr::read_handover_reply(wyr::write_handover_reply(address)) != address) std::abort();
    return 0;
}
