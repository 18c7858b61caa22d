// Checks on any payload that the welcome and control-state readers never crash and that the
// relay's error text always comes out as valid UTF-8, never longer than three bytes per byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "wyr/remote/wire.hpp"
#include "wyr/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wyr::remote;
    const std::span<const std::uint8_t> payload(data, size);
    (void)parse_welcome_info(payload);
    (void)parse_control_state(payload);
    const std::string text = error_text(payload);
    if (!wyr::is_valid_utf8(text) || text.size() > 3 * size) std::abort();
    return 0;
}
