#pragma once
// White space and numbers as the rig protocols and their settings write them: ASCII only.
#include <charconv>
#include <optional>
#include <string_view>

namespace wyr::wire {

constexpr bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

constexpr std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    return text;
}

// Digits only, with an optional "+"; nothing for anything else or a number the type cannot hold.
template <class Unsigned>
std::optional<Unsigned> parse_unsigned(std::string_view text, int base = 10) {
    if (text.starts_with('+')) text.remove_prefix(1);
    Unsigned value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An optional "+" or "-", then digits only; nothing for anything else or a number the type
// cannot hold.
template <class Signed>
std::optional<Signed> parse_signed(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    Signed value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace wyr::wire
