/*
 * Decodes, checks, repairs, cuts and writes UTF-8. The check and the repair walk the text by the
 * lengths the strict decoder reports, so they agree on what is malformed. Cutting looks only at
 * continuation bytes and returns a view into the caller's text, which must outlive it.
 */
#include "wyr/utf8.hpp"

namespace wyr {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

std::optional<Utf8Char> decode_utf8(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return Utf8Char{lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    // C0 and C1 would start overlong forms of ASCII; F5 and above code points past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // Keeps the loop below from reading past the end of a truncated sequence.
    if (length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if (!is_continuation(next)) return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (next & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 would give 0, ED A0 80 a surrogate and
    // F4 90 80 80 0x110000.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return Utf8Char{code, length};
}

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const auto c = decode_utf8(text);
        if (!c) return false;
        text.remove_prefix(c->length);
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto c = decode_utf8(text);
        // A malformed byte is skipped alone, so decoding resumes at the very next byte and a
        // truncated E2 82 becomes two replacements.
        const std::size_t length = c ? c->length : 1;
        out.append(c ? text.substr(0, length) : kReplacement);
        text.remove_prefix(length);
    }
    return out;
}

std::string_view first_utf8_chars(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t chars = 0; end < text.size() && chars < count; ++chars) {
        // Taking one byte before testing ensures progress, even when the text starts with a
        // continuation byte.
        do {
            ++end;
        } while (end < text.size() && is_continuation(static_cast<unsigned char>(text[end])));
    }
    return text.substr(0, end);
}

// The caller must pass a valid code point; surrogates and values above 0x10FFFF are not checked
// for.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

locale_t unicode_ctype_locale() {
    // Made once, on the first call, and shared by all callers, so none of them may free it.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

}  // namespace wyr
