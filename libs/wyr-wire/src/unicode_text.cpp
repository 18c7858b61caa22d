/*
 * Trims, lower-cases and cuts UTF-8 text without failing on bad input: where a character does not
 * decode, one byte is stepped over as a character of its own and not as a space. Trimming and
 * cutting return views into the caller's text, which must outlive them.
 */
#include "wyr/wire/unicode_text.hpp"

#include "wyr/utf8.hpp"

namespace wyr::wire {
namespace {

std::size_t char_length(std::string_view text) {
    const auto c = decode_utf8(text);
    return c ? c->length : 1;
}

}  // namespace

bool is_unicode_space(char32_t code) {
    return (code >= 0x09 && code <= 0x0D) || code == 0x20 || code == 0x85 || code == 0xA0 || code == 0x1680 ||
           (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 || code == 0x202F ||
           code == 0x205F || code == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
    // first stays at the size until a non-space is met, so it also marks blank text; end moves
    // past each non-space, so spaces between words are kept.
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = decode_utf8(text.substr(at));
        const std::size_t length = c ? c->length : 1;
        if (!c || !is_unicode_space(c->code)) {
            if (first == text.size()) first = at;
            end = at + length;
        }
        at += length;
    }
    return first == text.size() ? std::string_view() : text.substr(first, end - first);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view first_chars_lenient(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) at += char_length(text.substr(at));
    return text.substr(0, at);
}

}  // namespace wyr::wire
