// Checks on any input that redact_text never crashes, grows a text at most
// by the replacement per byte, is stable when run on its own result, leaves
// no known secret behind and always gives valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "wyr/redact.hpp"

namespace {

// Secrets the dictionary also holds, so that the fuzzer mixes them in.
const std::vector<std::string> kSecrets = {"Hunter2pass", "tok3nABCD", "4711x"};

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        if (length == 0 || i + length > s.size()) return false;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string once = wyr::redact_text(text, kSecrets);
    // Each replaced piece is at least one byte and kRemoved is nine.
    check(once.size() <= wyr::kRemoved.size() * text.size());
    check(wyr::redact_text(once, kSecrets) == once);
    for (const std::string& secret : kSecrets) check(once.find(secret) == std::string::npos);
    check(valid_utf8(once));
    return 0;
}
