#pragma once
// Builds payloads field by field so tests can state layouts directly.
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>

#include "qv/message.hpp"

namespace qv {
inline void PrintTo(const PackError& e, std::ostream* os) {
    *os << "PackError(" << e.text() << ")";
}
inline void PrintTo(const Call28& c, std::ostream* os) {
    *os << "Call28(" << c.value << (c.has_suffix ? (c.suffix_is_p ? " /P" : " /R") : "") << ")";
}
}  // namespace qv

namespace qv::testing {

// Fields in payload order, each (value, width in bits), most significant bit
// first; the bits of a field wider than 64 above the value's own are zero.
inline Payload77 payload_of(std::initializer_list<std::pair<std::uint64_t, int>> fields) {
    Payload77 p{};
    int pos = 0;
    for (const auto& [value, width] : fields) {
        for (int k = width - 1; k >= 0; --k, ++pos)
            if (k < 64 && ((value >> k) & 1)) p[pos / 8] |= static_cast<std::uint8_t>(0x80 >> (pos % 8));
    }
    return p;
}

inline Payload77 payload_from_bits(const std::string& bits77) {
    Payload77 p{};
    for (std::size_t i = 0; i < bits77.size(); ++i)
        if (bits77[i] == '1') p[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return p;
}

inline std::string bits_of(const Payload77& p) {
    std::string s;
    for (int i = 0; i < 77; ++i) s += ((p[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
    return s;
}

inline unsigned message_type(const Payload77& p) {
    return (p[9] >> 3) & 7;
}
inline unsigned subtype(const Payload77& p) {
    return static_cast<unsigned>(((p[8] & 1) << 2) | (p[9] >> 6));
}

}  // namespace qv::testing
