#pragma once
// Unicode case and white space for the phone link's texts (callsigns, relay errors).
#include <string>
#include <string_view>

namespace wyr::phone {

// White space trimmed from both ends, by the Unicode locale's classes.
std::string trim_unicode(std::string_view text);
// Each character mapped to its upper (or lower) case; bytes that are not UTF-8 stay as they are.
std::string upper_unicode(std::string_view text);
std::string lower_unicode(std::string_view text);

}  // namespace wyr::phone
