// Checks on any lines of a FlexRadio that reading them into the radio's state never crashes,
// keeps its bounded lists bounded, and that replies are kept only for commands that wait.

#include <cstdlib>

#include "fuzz_stream.hpp"
#include "wyr/wire/flex_protocol.hpp"

using namespace wyr::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    FlexRadioState state;
    state.expect_reply(1);
    wyr::fuzz::FuzzStream stream(input);
    FlexLineReader lines(stream);
    for (int n = 0; n < 64; ++n) {
        auto line = lines.next_line(std::chrono::milliseconds(1));
        auto* text = std::get_if<std::string>(&line);
        if (text == nullptr) {
            if (input.remaining_bytes() == 0) break;
            continue;
        }
        state.take_line(*text);
        (void)parse_key_values(*text);
        if (state.recent_messages().size() > 80) std::abort();
    }
    if (const auto reply = state.take_reply(1)) (void)flex_reply_error("slice tune 0 14.074", *reply);
    if (state.take_reply(2)) std::abort();
    (void)state.transmitting();
    (void)flex_diagnostics(state, 0, true);
    return 0;
}
