#pragma once
// Standard Base64 (RFC 4648 alphabet) as the page sends files: "=" padding required, and the
// unused bits of the last symbol zero, so that one text has exactly one meaning.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "wyr/result.hpp"

namespace wyr {

// The bytes, or (invalid_argument) "Invalid symbol {byte}, offset {n}.", "Invalid input
// length: {n}", "Invalid last symbol {byte}, offset {n}." or "Invalid padding".
Result<std::string> decode_base64(std::string_view text);
// The padded text of `bytes`; the empty text for none.
std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace wyr
