#pragma once
// The texts and names the support desk sends or saves: the newest lines of a log within a line
// and byte budget, a text attachment's tail, and file names from the operator's input.
#include <cstddef>
#include <string>
#include <string_view>

namespace wyr::remote {

// The newest lines of `text` (a line feed ends a line, a carriage return before it is dropped)
// within `max_lines` and `max_bytes`, each line counting its bytes plus one; the walk stops at
// the first line that would break the budget. Joined by line feeds, none at the end.
std::string tail_text(std::string_view text, std::size_t max_lines, std::size_t max_bytes);

// A text attachment is cut above this many bytes, from its front.
inline constexpr std::size_t kUploadTextMaxBytes = 1'800'000;
inline constexpr std::string_view kOlderLinesCut = "(older lines cut)";

// `text` unchanged up to kUploadTextMaxBytes; a longer one as kOlderLinesCut, a line feed and
// its last kUploadTextMaxBytes bytes, started at the next character when the cut falls inside
// one.
std::string upload_text_tail(std::string_view text);

// Only ASCII letters, digits, '-', '.' and '_' of `name`, in order, at most 60 of them; every
// other byte (path separators, spaces, all of a non-ASCII character) is dropped.
std::string clean_file_name(std::string_view name);

}  // namespace wyr::remote
