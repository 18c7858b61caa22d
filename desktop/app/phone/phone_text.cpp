/*
 * Splits text into characters and stray bytes, then maps or trims the pieces by the locale from
 * unicode_ctype_locale(), so the process's own locale setting has no effect.
 */
#include "phone_text.hpp"

#include <optional>
#include <wctype.h>
#include <vector>

#include "wyr/utf8.hpp"

namespace wyr::phone {

namespace {

struct Piece {
    std::string_view bytes;
    std::optional<char32_t> code;  // none: not UTF-8
};

// A byte that does not decode becomes a piece of one byte, so the loop always moves on. The views
// point into text, which must outlive them.
std::vector<Piece> pieces_of(std::string_view text) {
    std::vector<Piece> pieces;
    while (!text.empty()) {
        const auto c = decode_utf8(text);
        const std::size_t length = c ? c->length : 1;
        pieces.push_back({text.substr(0, length), c ? std::optional<char32_t>(c->code) : std::nullopt});
        text.remove_prefix(length);
    }
    return pieces;
}

// One character maps to one character, so a mapping that needs two, such as ß to SS, does not
// happen.
std::string mapped(std::string_view text, wint_t (*map)(wint_t, locale_t)) {
    std::string out;
    for (const Piece& piece : pieces_of(text)) {
        if (!piece.code) {
            out += piece.bytes;
            continue;
        }
        append_utf8(out, static_cast<char32_t>(map(static_cast<wint_t>(*piece.code), unicode_ctype_locale())));
    }
    return out;
}

// A stray byte is never white space, so trimming stops at it.
bool is_space(const Piece& piece) {
    return piece.code && iswspace_l(static_cast<wint_t>(*piece.code), unicode_ctype_locale());
}

}  // namespace

std::string trim_unicode(std::string_view text) {
    const std::vector<Piece> pieces = pieces_of(text);
    std::size_t first = 0;
    std::size_t last = pieces.size();
    while (first < last && is_space(pieces[first])) ++first;
    while (last > first && is_space(pieces[last - 1])) --last;
    std::string out;
    for (std::size_t i = first; i < last; ++i) out += pieces[i].bytes;
    return out;
}

std::string upper_unicode(std::string_view text) {
    return mapped(text, towupper_l);
}

std::string lower_unicode(std::string_view text) {
    return mapped(text, towlower_l);
}

}  // namespace wyr::phone
