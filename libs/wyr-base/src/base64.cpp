/*
 * Converts between bytes and padded base64 text. Decoding is strict: symbols, length and padding
 * are checked before the output is built, and leftover bits after it, so the only text accepted
 * for some bytes is the one the encoder gives for them. Refusals come back as invalid_argument
 * results, and empty input gives empty output both ways.
 */
#include "wyr/base64.hpp"

#include <algorithm>
#include <string>

namespace wyr {
namespace {

int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

Result<std::string> fault(std::string text) {
    return Result<std::string>::failure(ErrorCode::invalid_argument, std::move(text));
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    // Only trailing '=' are split off here; one further in counts as a symbol and is refused by
    // the loop below.
    std::size_t symbols = text.size();
    while (symbols > 0 && text[symbols - 1] == '=') --symbols;
    const std::size_t padding = text.size() - symbols;
    for (std::size_t i = 0; i < symbols; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (symbol_value(c) < 0) return fault("Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(i) + ".");
    }
    // A single symbol past a multiple of four holds 6 bits, too few for a byte.
    if (symbols % 4 == 1) return fault("Invalid input length: " + std::to_string(text.size()));
    const std::size_t expected_padding = (4 - symbols % 4) % 4;
    if (padding != expected_padding) return fault("Invalid padding");

    std::string bytes;
    bytes.reserve(symbols / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        // Old bits are never masked off, as at most 12 are needed at a time. "QUI=" gives 16, 20,
        // 8: "A" after the second symbol, "B" after the third, with two zero bits left.
        bits = (bits << 6) | static_cast<std::uint32_t>(symbol_value(static_cast<unsigned char>(text[i])));
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    // What is left over must be zero: a last symbol with stray bits is another text's twin.
    if (held > 0 && (bits & ((1u << held) - 1)) != 0) {
        const std::size_t last = symbols - 1;
        return fault("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) + ", offset " +
                     std::to_string(last) + ".");
    }
    return bytes;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (n > 1) group |= std::uint32_t{bytes[i + 1]} << 8;
        if (n > 2) group |= bytes[i + 2];
        // n bytes fill n + 1 symbols and '=' fills the rest: the byte 0x41 gives 16, 16 and so
        // "QQ==".
        for (std::size_t k = 0; k < 4; ++k)
            text.push_back(k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
    }
    return text;
}

}  // namespace wyr
