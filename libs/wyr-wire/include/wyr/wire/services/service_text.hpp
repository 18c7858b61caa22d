#pragma once
// Texts as the online services' readers compare and store them: Unicode letter case and white
// space, ASCII lowering that keeps byte positions, and decimal numbers.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wyr::wire::services {

// Unicode's full case mapping (ß becomes SS); bytes that are not UTF-8 stay as they are.
std::string upper_case(std::string_view text);
std::string lower_case(std::string_view text);

// Only A to Z lowered, so every byte keeps its position.
std::string ascii_lower(std::string_view text);

// Where `lower_needle` (lower-case ASCII) first stands in `text` at or after `from`, its letters
// in any case; npos when nowhere. No copy of the text is made, however long it is.
std::size_t find_ignoring_ascii_case(std::string_view text, std::string_view lower_needle,
                                     std::size_t from = 0);

// Without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// An optional sign, digits with an optional decimal point and an optional exponent, or "inf",
// "infinity" or "nan" in any letter case; beyond a float's range infinite or zero; nothing for
// anything else.
std::optional<float> parse_float(std::string_view text);

}  // namespace wyr::wire::services
