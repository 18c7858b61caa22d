#pragma once
// The embedded assets are stored gzip-compressed; the index page is marked as text.
#include <optional>
#include <span>
#include <string>

namespace wyr::remote {

// The bytes of a whole gzip stream; none when it is damaged or cut short.
std::optional<std::string> gunzip(std::span<const unsigned char> data);

}  // namespace wyr::remote
