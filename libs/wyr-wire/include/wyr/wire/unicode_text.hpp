#pragma once
// Text as web services send it: UTF-8 with Unicode white space around values, searched with
// ASCII letter case folded (byte positions unchanged).
#include <cstddef>
#include <string>
#include <string_view>

namespace wyr::wire {

// Whether the code point has the Unicode White_Space property.
bool is_unicode_space(char32_t code);

// The text without Unicode white space at either end; bytes that are not UTF-8 are kept.
std::string_view trim_unicode(std::string_view text);

// A copy with A-Z lowered and every other byte as it was, so offsets match the original.
std::string ascii_lower(std::string_view text);

// The first `count` characters; a byte that starts no valid UTF-8 sequence counts as one.
std::string_view first_chars_lenient(std::string_view text, std::size_t count);

}  // namespace wyr::wire
