#pragma once
// The engine's area input deck ("current.voa"): 22 fixed-column lines, each ended by a
// carriage return and line feed, from a request. Reads and writes no file.
#include <cstddef>
#include <string>
#include <string_view>

#include "area_request.hpp"
#include "wyr/result.hpp"

namespace wyr::propagation {

inline constexpr std::uint32_t kDefaultGridSize = 60;

// The deck text, or the field-too-long error of the first value whose text does not fit its
// field. Makes no range check of its own (check_area_request does).
Result<std::string> write_voacap_deck(const AreaRequest& request);

// The text right-aligned in `width` characters, or field-too-long when its bytes exceed it.
Result<std::string> pad_deck_field(std::string_view text, std::size_t width);

// The line with columns [begin, end) replaced by `text`, the line first padded with spaces up
// to `end`. The caller has made `text` exactly end - begin wide.
std::string replace_deck_columns(std::string line, std::size_t begin, std::size_t end, std::string_view text);

}  // namespace wyr::propagation
