#pragma once
// UTF-8 as every text of the program is held: reading one character, checking and repairing
// bytes that came from outside, and cutting after a number of characters.
#include <locale.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wyr {

// One character: its code point and how many bytes it takes.
struct Utf8Char {
    char32_t code;
    std::size_t length;
};

// The character at the start of `text`; none when the text is empty or starts with a
// malformed or truncated sequence (an overlong form, a surrogate or a code point above
// U+10FFFF is malformed).
std::optional<Utf8Char> decode_utf8(std::string_view text);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text with each malformed byte replaced by U+FFFD, so that it can go into JSON.
std::string to_valid_utf8(std::string_view text);

// Appends the code point's UTF-8 bytes (it must be at most U+10FFFF and no surrogate).
void append_utf8(std::string& out, char32_t code);

// glibc's C.UTF-8 locale, which carries Unicode's one-to-one case mapping and white-space
// class for the *_l functions of <wctype.h>; made once and never freed.
locale_t unicode_ctype_locale();

// The first `count` characters of valid UTF-8 text (all of it when it is shorter).
std::string_view first_utf8_chars(std::string_view text, std::size_t count);

}  // namespace wyr
