/*
 * Packs callsigns and grid locators into integers, unpacks them again, and computes a check value
 * for a pair of stations. Text is trimmed and upper-cased before use. The packers return nullopt
 * for text they cannot represent, while the unpackers accept any integer and mark or reject values
 * out of range.
 */
#include "wyr/link/codes.hpp"

#include "wyr/link/bits.hpp"

namespace wyr::link {
namespace {

// A character's position is its 6-bit code: blank is 0, A is 1, 0 is 27 and / is 37. Changing the
// order changes every packed callsign.
constexpr std::string_view kCallsignAlphabet = " ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/";
// 18 * 18 fields * 100 squares * 577 subsquare values.
constexpr std::uint32_t kLocatorValues = 18694800;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string trimmed_upper(std::string_view text) {
    std::string out(trim(text));
    for (char& c : out) c = upper(c);
    return out;
}

}  // namespace

std::optional<std::uint64_t> pack_link_callsign(std::string_view text) {
    const std::string_view call = trim(text);
    if (call.empty() || call.size() > 8) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const char c = i < call.size() ? upper(call[i]) : ' ';
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        const std::size_t code = kCallsignAlphabet.find(c);
        if (code == std::string_view::npos) return std::nullopt;
        // The first character ends up in bits 42 to 47. "AB" becomes 1 << 42 | 2 << 36, with zeros
        // for the blanks behind it.
        value = (value << 6) | code;
    }
    return value;
}

std::string unpack_link_callsign(std::uint64_t value) {
    std::string out;
    for (int shift = 42; shift >= 0; shift -= 6) {
        const auto code = static_cast<std::size_t>((value >> shift) & 0x3Fu);
        // Codes 38 to 63 have no character and show as '?'.
        out.push_back(code < kCallsignAlphabet.size() ? kCallsignAlphabet[code] : '?');
    }
    while (!out.empty() && is_blank(out.back())) out.pop_back();
    return out;
}

std::optional<std::uint32_t> pack_link_locator(std::string_view text) {
    const std::string loc = trimmed_upper(text);
    if (loc.size() != 4 && loc.size() != 6) return std::nullopt;
    const auto in = [](char c, char lo, char hi) { return c >= lo && c <= hi; };
    if (!in(loc[0], 'A', 'R') || !in(loc[1], 'A', 'R') || !in(loc[2], '0', '9') || !in(loc[3], '0', '9')) {
        return std::nullopt;
    }
    // Subsquares take 0 to 575 (24 * 24), so 576 marks a four-character locator.
    std::uint32_t sub = 576;
    if (loc.size() == 6) {
        if (!in(loc[4], 'A', 'X') || !in(loc[5], 'A', 'X')) return std::nullopt;
        sub = static_cast<std::uint32_t>((loc[4] - 'A') * 24 + (loc[5] - 'A'));
    }
    const auto square = static_cast<std::uint32_t>(((loc[0] - 'A') * 18 + (loc[1] - 'A')) * 100 +
                                                   (loc[2] - '0') * 10 + (loc[3] - '0'));
    // JO62 gives square (9 * 18 + 14) * 100 + 62 = 17662 and packs to 17662 * 577 + 576 =
    // 10191550.
    return square * 577 + sub;
}

std::string unpack_link_locator(std::uint32_t value) {
    if (value >= kLocatorValues) return {};
    // The divisors undo the packing: 57700 is 100 * 577 and 1038600 is 18 * 57700.
    const std::uint32_t f1 = value / 1038600;
    const std::uint32_t f2 = (value / 57700) % 18;
    const std::uint32_t square = (value / 577) % 100;
    const std::uint32_t sub = value % 577;
    std::string out{static_cast<char>('A' + f1), static_cast<char>('A' + f2), static_cast<char>('0' + square / 10),
                    static_cast<char>('0' + square % 10)};
    if (sub != 576) {
        out.push_back(static_cast<char>('A' + sub / 24));
        out.push_back(static_cast<char>('A' + sub % 24));
    }
    return out;
}

std::uint16_t link_pair_check(std::string_view a, std::string_view b) {
    std::string first = trimmed_upper(a);
    std::string second = trimmed_upper(b);
    // Sorting makes the result the same whichever station comes first, and the separator keeps
    // "AB" with "C" apart from "A" with "BC".
    if (second < first) std::swap(first, second);
    return crc16(first + "|" + second);
}

}  // namespace wyr::link
