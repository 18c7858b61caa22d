/*
 * Text helpers for service answers: changing letter case, searching, trimming and reading numbers.
 * Case changes and trimming decode UTF-8 one character at a time and use the wide-character
 * functions of a Unicode locale beyond ASCII. The search and ascii_lower work on single bytes and
 * change only the letters A to Z, which suits tag names and markup.
 */
#include "wyr/wire/services/service_text.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "wyr/utf8.hpp"

namespace wyr::wire::services {
namespace {

// The mappings to more than one character that apply everywhere (Unicode's SpecialCasing
// without its language and context rules), for the letters a service may send.
std::string_view special_upper(char32_t c) {
    switch (c) {
        case 0x00DF:
            return "SS";
        case 0xFB00:
            return "FF";
        case 0xFB01:
            return "FI";
        case 0xFB02:
            return "FL";
        case 0xFB03:
            return "FFI";
        case 0xFB04:
            return "FFL";
        case 0xFB05:
        case 0xFB06:
            return "ST";
        case 0x0149:
            return "\xCA\xBCN";
        default:
            return {};
    }
}

std::string_view special_lower(char32_t c) {
    return c == 0x0130 ? std::string_view("i\xCC\x87") : std::string_view();
}

// Rebuilds the text character by character, asking the special mapping first and the simple one
// only when that is empty. The result can be longer than the input in characters: "ß" becomes
// "SS".
template <class Special, class Simple>
std::string mapped(std::string_view text, Special special, Simple simple) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto c = decode_utf8(text);
        if (!c) {
            // A byte that does not decode is copied unchanged and skipped alone, so damaged input
            // passes through and the loop still moves on.
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        if (const std::string_view many = special(c->code); !many.empty()) {
            out += many;
        } else {
            append_utf8(out, simple(c->code));
        }
        text.remove_prefix(c->length);
    }
    return out;
}

// Looks at the first character only. The length is set for any character that decodes, white or
// not, and stays untouched when decoding fails.
bool is_white(std::string_view text, std::size_t& length) {
    const auto c = decode_utf8(text);
    if (!c) return false;
    length = c->length;
    if (c->code < 0x80) return c->code == ' ' || (c->code >= '\t' && c->code <= '\r');
    // U+0085 and U+00A0 count as white whatever the locale says about them.
    return iswspace_l(static_cast<wint_t>(c->code), unicode_ctype_locale()) != 0 || c->code == 0x85 ||
           c->code == 0xA0;
}

// The length of the white character that ends `text`, or 0.
std::size_t white_suffix(std::string_view text) {
    // Tries endings of one to four bytes, the longest a UTF-8 character can be. For a final C2 A0,
    // the single byte A0 does not decode, then the two bytes give U+00A0 with length 2. The length
    // must match, so that the character reaches the very end.
    for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
        std::size_t found = 0;
        if (is_white(text.substr(text.size() - length), found) && found == length) return length;
    }
    return 0;
}

}  // namespace

std::string upper_case(std::string_view text) {
    return mapped(text, special_upper, [](char32_t c) -> char32_t {
        if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
        return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), unicode_ctype_locale()));
    });
}

std::string lower_case(std::string_view text) {
    return mapped(text, special_lower, [](char32_t c) -> char32_t {
        if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), unicode_ctype_locale()));
    });
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The needle must already be in lower case, as only the searched text is folded. The result counts
// from the start of the text, not from the given offset.
std::size_t find_ignoring_ascii_case(std::string_view text, std::string_view lower_needle, std::size_t from) {
    if (from > text.size()) return std::string_view::npos;
    const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                   lower_needle.begin(), lower_needle.end(), [](char a, char b) {
                                       return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
                                   });
    // An empty needle is found at the offset itself, even at the end of the text, so reaching the
    // end means failure only for a needle with characters.
    return found == text.end() && !lower_needle.empty() ? std::string_view::npos
                                                        : static_cast<std::size_t>(found - text.begin());
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t length = 0;
    while (!text.empty() && is_white(text, length)) text.remove_prefix(length);
    while (const std::size_t tail = white_suffix(text)) text.remove_suffix(tail);
    return text;
}

std::optional<float> parse_float(std::string_view text) {
    // from_chars does not accept a leading plus, so it is removed here. The second check keeps
    // "+-1" from passing as -1.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number; "12abc" and trailing spaces are refused.
    if (text.empty() || end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc()) return value;
    if (error != std::errc::result_out_of_range) return std::nullopt;
    // Beyond a float's range a number is still one: infinite when too large, zero when too small.
    double wide = 0;
    // A double still holds many values that a float cannot: "1e-50" parses here and becomes zero
    // in the conversion.
    if (std::from_chars(text.data(), text.data() + text.size(), wide).ec == std::errc())
        return static_cast<float>(wide);
    // When a double is too small as well, the sign of the exponent decides: "1e-400" gives zero
    // and "1e400" infinity, with the sign of the number kept.
    const std::size_t exponent = text.find_first_of("eE");
    const bool tiny = exponent != std::string_view::npos && text.substr(exponent + 1).starts_with('-');
    const float magnitude = tiny ? 0.0f : std::numeric_limits<float>::infinity();
    return text.starts_with('-') ? -magnitude : magnitude;
}

}  // namespace wyr::wire::services
