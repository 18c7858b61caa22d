#pragma once
// The beacon's callsign and locator fields and the pair check that marks one link's bursts.
// The pair check is a CRC over the two callsigns: it tells links apart, it secures nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wyr::link {

// 1 to 8 characters of " A-Z0-9/" (letters of either case), blanks around it ignored; eight
// 6-bit codes, the first character highest.
std::optional<std::uint64_t> pack_link_callsign(std::string_view text);
// The low 48 bits; codes 38-63 show as "?", trailing blanks removed.
std::string unpack_link_callsign(std::uint64_t value);

// A 4- or 6-character Maidenhead locator, below 18694800.
std::optional<std::uint32_t> pack_link_locator(std::string_view text);
// Empty for values of 18694800 and above.
std::string unpack_link_locator(std::uint32_t value);

// CRC-16 of "SMALLER|LARGER" of the trimmed, upper-cased callsigns: the same at both ends.
std::uint16_t link_pair_check(std::string_view a, std::string_view b);

}  // namespace wyr::link
