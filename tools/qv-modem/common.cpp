#include "commands.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace qv::modem {

ParsedArgs parse_args(const Args& args, const std::vector<std::string_view>& valued) {
    ParsedArgs parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view word = args[i];
        if (!word.starts_with("--")) {
            parsed.positional.push_back(word);
        } else if (std::find(valued.begin(), valued.end(), word) == valued.end()) {
            parsed.flags.push_back(word);
        } else if (i + 1 < args.size()) {
            parsed.options.emplace_back(word, args[++i]);
        } else {
            parsed.error = std::string(word) + " needs a value";
        }
    }
    return parsed;
}

std::optional<double> parse_real(std::string_view text) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string join_words(const std::vector<std::string_view>& words) {
    std::string text;
    for (std::string_view w : words) {
        if (!text.empty()) text += ' ';
        text += w;
    }
    return text;
}

std::optional<ToneSequence> encode_message(const std::string& text, bool ft4) {
    const auto packed = pack77(text);
    if (!packed) {
        std::fprintf(stderr, "%s\n", packed.error().text().c_str());
        return std::nullopt;
    }
    if (ft4) return ToneSequence(encode_ft4(*packed));
    return ToneSequence(encode_ft8(*packed));
}

std::string payload_hex(const Payload77& payload) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : payload) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xf];
    }
    return text;
}

std::optional<Payload77> parse_payload_hex(std::string_view text) {
    Payload77 payload{};
    if (text.size() != 2 * payload.size()) return std::nullopt;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        const auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, payload[i], 16);
        if (ec != std::errc() || end != text.data() + 2 * i + 2) return std::nullopt;
    }
    return payload;
}

int fail(std::string_view command, const std::string& text, int code) {
    std::fprintf(stderr, "qv-modem %.*s: %s\n", static_cast<int>(command.size()), command.data(),
                 text.c_str());
    return code;
}

}  // namespace qv::modem
